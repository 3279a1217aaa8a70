#pragma once

#include <cstddef>
#include <string>

// A settings file holds one value as text, with no line end after it.
namespace quarnelle {

// The first line of the text file at `path`, at most `maxLength` characters
// of it, line feed included when it fits. False when the file cannot be
// opened or read, and when platform::OpenTrustedFile refuses it (a link, or
// a file of another account); an empty file gives an empty line.
bool ReadFirstLine(const std::string& path, std::size_t maxLength, std::string& line);

// Replaces the content of the text file at `path` by `text`, written as it
// is, as platform::ReplaceOwnFile does. False when the file cannot be
// created or written; `problem`, when given, then names the path and why.
bool WriteSettingText(const std::string& path, const std::string& text,
                      std::string* problem = nullptr);

// Decimal digits only, from `lowest` to `highest`: "8o", "-1", "+8" and " 80"
// are refused rather than read as far as they go.
bool ParseDecimal(const std::string& text, int lowest, int highest, int& value);

// The number the leading decimal digits of `text` spell: leading blanks and
// one sign allowed, the first other character ends it, no digits give 0.
// Values beyond the range of a long are held at its ends.
long LeadingNumber(const std::string& text);

}  // namespace quarnelle
