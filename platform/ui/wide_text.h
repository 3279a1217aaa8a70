#pragma once

#include <string>

// Conversions at the edge of the Windows user interface: the program keeps
// byte strings (UTF-8 texts, paths in the system code page) and shows them
// through the wide-character functions, so Japanese reads right on any system.
namespace quarnelle::ui {

std::wstring WideFromUtf8(const std::string& text);
std::wstring WideFromSystemCodePage(const std::string& text);
std::string SystemCodePageFromWide(const std::wstring& text);

}  // namespace quarnelle::ui
