#pragma once

#include <string>
#include <vector>

namespace quarnelle::client {

// Standard input as an input file's name.
constexpr char kStandardInput[] = "-";

// Reads the file at `path` (standard input for kStandardInput) into its
// lines (see SplitLines) and checks that every one can travel over the
// protocol. An empty file is refused: the tool would have nothing to work
// on. Returns why the file is refused, naming it (and the line), or empty
// when `lines` holds all of it.
std::string LoadLines(const std::string& path, std::vector<std::string>& lines);

// LoadLines for the instruction file, which is also checked against the
// rule the server applies (protocol/instruction_guard.h), so that a job the
// server would refuse is not sent at all. Comment lines (the first
// character other than a blank is '#') are left out of `lines`.
std::string LoadInstructions(const std::string& path, std::vector<std::string>& lines);

}  // namespace quarnelle::client
