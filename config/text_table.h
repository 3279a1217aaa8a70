#pragma once

#include <cstddef>

namespace quarnelle {

// One numbered text in both languages: `japanese` is numbered `number`,
// `english` is numbered `number + kLanguageEnglish`. Both are UTF-8.
struct NumberedText {
    int number;
    const char* japanese;
    const char* english;
};

// Every numbered text of the program, the one source for all targets.
extern const NumberedText kNumberedTexts[];
extern const std::size_t kNumberedTextCount;

}  // namespace quarnelle
