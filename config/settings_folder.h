#pragma once

#include <string>

namespace quarnelle {

// The machine-wide folder of the settings files: "Veldan" and "Quarnelle"
// below the folder that ALLUSERSPROFILE names, or below the program's own
// folder when that variable names nothing that exists. It is worked out
// anew on every call and not created here.
std::string SettingsFolder();

}  // namespace quarnelle
