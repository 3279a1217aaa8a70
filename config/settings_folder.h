#pragma once

#include <string>

namespace quarnelle {

// The machine-wide folder of the settings files, the first of:
// - the folder UseSettingsFolder named (the console server's --settings);
// - "Veldan" and "Quarnelle" below the folder that ALLUSERSPROFILE names,
//   when it names one that exists;
// - the folder fixed when the program was built (QUARNELLE_SETTINGS_DIR),
//   when one was: /etc/quarnelle in the Debian package;
// - "Veldan" and "Quarnelle" below the program's own folder.
// It is worked out anew on every call and not created here.
std::string SettingsFolder();

// Makes `folder` the settings folder for the rest of the process; empty
// goes back to the order above. Call before any thread starts.
void UseSettingsFolder(const std::string& folder);

// The folder fixed when the program was built, or empty.
std::string BuiltInSettingsFolder();

}  // namespace quarnelle
