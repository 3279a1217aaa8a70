/*
 * Finds a numbered text by a linear scan of the shared table, matching either an entry's Japanese
 * number or that number plus the English offset.
 */
#include "config/texts.h"

#include "config/text_table.h"

namespace quarnelle {

std::string LoadText(int number, int languageOffset) {
    const int wanted = number + languageOffset;
    for (std::size_t i = 0; i < kNumberedTextCount; ++i) {
        const NumberedText& entry = kNumberedTexts[i];
        if (entry.number == wanted) return entry.japanese;
        // With offset 3000, an entry numbered n matches a wanted n + 3000 here and yields its
        // English text.
        if (entry.number + kLanguageEnglish == wanted) return entry.english;
    }
    return std::string();
}

}  // namespace quarnelle
