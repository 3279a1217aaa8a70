#pragma once

#include <string>

#include "resources/resource.h"

namespace quarnelle {

// The current language is one number added to every text number.
constexpr int kLanguageJapanese = 0;
constexpr int kLanguageEnglish = 3000;

// The text numbered `number + languageOffset` (number is one of the IDS_
// values, the Japanese number), in UTF-8; empty when there is none.
std::string LoadText(int number, int languageOffset);

}  // namespace quarnelle
