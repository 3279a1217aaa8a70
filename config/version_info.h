#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quarnelle {

// The dotted version of a program that carries no version resource.
constexpr char kUnknownVersion[] = "<unknown>";

// The longest copyright line handed out: what a 256-byte buffer holds. A
// longer line is cut to this many bytes.
constexpr std::size_t kMaxCopyrightLength = 255;

// Reads the running program's version information.
// - dottedVersion: always set, "1.0.1.0" for file version 1.0.1.0, or
//   kUnknownVersion when the program has no version resource.
// - copyright: when given, the "LegalCopyright" line (a byte string in the
//   system's code page) cut to kMaxCopyrightLength; empty when the program
//   has no version information, no translation table or no such line.
// - versionNumber: when given, the first of the four version numbers; left
//   as it was when the program has no version resource.
// Always returns 0.
int GetVersionInfo(std::string& dottedVersion, std::string* copyright, int* versionNumber);

// The file-version half of GetVersionInfo on a raw version block, laid out
// as a version resource stores it. A null `block` stands for a program
// without a version resource; so does a block too short to hold the fixed
// file version, which is read in place and never beyond the block's end.
void ReadFileVersion(const std::vector<unsigned char>* block, std::string& dottedVersion,
                     int* versionNumber);

}  // namespace quarnelle
