#pragma once

#include <cstddef>
#include <string>

namespace quarnelle {

// FindLastSeparator for an explicit code page instead of the system's.
std::size_t FindLastSeparatorInCodePage(const std::string& path, unsigned int codePage);

}  // namespace quarnelle
