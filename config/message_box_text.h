#pragma once

#include <string>

// How the Windows message box words its title and its message. Both are wide
// text, so Japanese and English display correctly whatever the system's code
// page is.
namespace quarnelle {

// The executable's file name without folder and extension.
std::wstring MessageBoxTitle(const std::wstring& executablePath);

// `text` (UTF-8) followed directly by `suffix` (a byte string in the
// system's code page, e.g. a folder path).
std::wstring MessageBoxMessage(const std::string& text, const std::string& suffix);

}  // namespace quarnelle
