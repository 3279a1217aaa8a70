#pragma once

#include <string>

namespace quarnelle {

// Looks up the full path of the tool's program in the entries its vendor's
// installer leaves in the current user's registry (only read, never
// written). True and `path` set when both entries are there and the path is
// not empty and fits a path buffer; `path` is untouched otherwise. Where there is no such
// registry, nothing is ever found.
bool FindToolInRegistry(std::string& path);

}  // namespace quarnelle
