#pragma once

#include <cstddef>
#include <string>

// The few facts about paths and settings files in which Windows and the POSIX
// build differ.
namespace quarnelle {

// The external tool's program file name; a stored tool path must contain it.
extern const char kToolFileName[];

// The position of the last path separator in `path`, or std::string::npos.
// Paths are byte strings in the system's code page: where that code page has
// double-byte characters, a second byte that equals the separator is part of
// its character and is not taken for a separator.
std::size_t FindLastSeparator(const std::string& path);

// The root of the drive `executablePath` lies on, with its trailing separator.
std::string DriveRoot(const std::string& executablePath);

// Removes one line end from the end of a line read from a settings file.
void RemoveLineEnd(std::string& line);

}  // namespace quarnelle
