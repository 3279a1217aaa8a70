#pragma once

#include <string>
#include <vector>

namespace quarnelle::client {

// Reads the file at `path` into its lines (see SplitLines) and checks that
// every one can travel over the protocol. Returns why the file is refused,
// naming it (and the line), or empty when `lines` holds all of it.
std::string LoadLines(const std::string& path, std::vector<std::string>& lines);

}  // namespace quarnelle::client
