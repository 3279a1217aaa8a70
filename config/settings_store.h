#pragma once

#include <string>

#include "config/settings_limits.h"
#include "config/texts.h"

namespace quarnelle {

// The values the main dialog owns and the settings store reads and writes.
struct Settings {
    std::string ToolPath;                   // full path of the tool; empty when not found
    int LanguageOffset = kLanguageEnglish;  // the language of every message shown
    int port = 0;                           // 1 to 65535 once loaded
    std::string WorkFolder;                 // where jobs run; empty when it could not be made
};

// Names of the settings files in the settings folder.
constexpr const char* kToolPathFileName = "Mogul.txt";
constexpr const char* kLanguageFileName = "language.txt";
constexpr const char* kPortFileName = "port.txt";

// Name of the work folder below the temporary folder.
constexpr const char* kWorkFolderName = "VELDAN_MOGUL_TEMP";

// Finds or creates the work folder below the temporary folder and sets
// `settings.WorkFolder` to it. Where other accounts share the temporary
// folder, the work folder must be this user's own and closed to the others.
// On failure shows text 2001, leaves `WorkFolder` empty, puts into `problem`
// (when given) what is wrong and how to mend it, and returns false.
bool PrepareWorkFolder(Settings& settings, std::string* problem = nullptr);

// What ReadWriteSettings found out about the tool, for callers that act on
// it: the messages are for people.
enum class ToolState {
    kSet,            // `ToolPath` was set to the path stored, found or given
    kNotConfigured,  // none stored and none found in the registry (text 2004), or
                     // the path stored or given is not the tool (2005)
    kUnknown,        // the settings folder or "Mogul.txt" could not be used (2002,
                     // 2003, 2006)
};

// Load mode (`loadMode` true) reads the three settings files and sets
// `ToolPath`, `LanguageOffset` and `port`; the other arguments are not used.
// When no tool path is stored yet, the vendor's registry entries are asked
// and a path found there is stored. At most one message is shown.
//
// Save mode writes `port`, `path` and `languageOffset` to the files and sets
// `ToolPath` to `path` when something exists there; `LanguageOffset` and
// `port` of `settings` are left alone (the caller sets them first, so that
// the messages appear in the new language). Up to three messages are shown,
// in the order language, tool path, port.
//
// Either mode first empties `ToolPath` and creates the settings folder when
// it is missing; when that fails it shows the message and the folder path
// and returns false without touching any file. The result is true only when
// a tool path is set and the language and the tool path were read or written;
// the port never makes it false. Messages use `settings.LanguageOffset` as it
// is when each one is shown. `toolState`, when given, receives what became
// of the tool path.
bool ReadWriteSettings(Settings& settings, bool loadMode, int port, const std::string& path,
                       int languageOffset, ToolState* toolState = nullptr);

}  // namespace quarnelle
