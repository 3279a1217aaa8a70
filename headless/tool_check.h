#pragma once

#include <string>

// The one judgement of a tool path, made by the config command before it
// stores one and by the server before it runs one, so that the two never
// disagree.
namespace quarnelle::headless {

// True when the server can run the program at `path`: the path fits the
// length Mogul.txt is read with, the program exists, is a regular file and
// may be executed by this account, belongs to root or to this account and
// may be changed by its owner only, and the path contains the tool's name
// (the rule the Windows program has always applied). Otherwise `problem`
// says which check failed and what to do, without the path.
bool CheckToolPath(const std::string& path, std::string& problem);

// Mogul.txt of `folder` as stored, at any length, so that a path too long
// to be read whole is judged as stored rather than cut. False when the file
// cannot be read.
bool ReadWholeToolPath(const std::string& folder, std::string& path);

}  // namespace quarnelle::headless
