#pragma once

#include <string>

namespace quarnelle::headless {

// config --show: prints on standard output the settings folder and every
// setting in it, with its value, whether it comes from its file or is the
// default, and what is wrong with it; changes nothing. Returns kExitNormal
// when every setting is valid, kExitCannotStart when one is not.
int ShowSettings(const std::string& folder);

// The names of every settings file the console server reads.
const char* const* AllSettingFiles(int& count);

}  // namespace quarnelle::headless
