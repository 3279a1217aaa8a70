// libFuzzer target: arbitrary contents of the three settings files, loaded
// as at start-up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "fuzz/cases/settings_case.h"
#include "fuzz/scratch_folder.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// The settings folder lives below ALLUSERSPROFILE; a tool folder holds a
// file that inputs can name through "@".
struct Folders {
    Folders() {
        quarnelle::platform::SetEnvironment("ALLUSERSPROFILE", base.path());
        quarnelle::platform::CreateFolders(tools.path());
        std::ofstream(quarnelle::platform::JoinPath(tools.path(), "mogul")) << "tool";
    }
    quarnelle::fuzzing::ProcessFolder base{"settings base"};
    quarnelle::fuzzing::ProcessFolder tools{"settings tools"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folders folders;
    std::string broken = quarnelle::fuzzing::CheckSettingsFiles(
        quarnelle::fuzzing::SettingsFilesOfInput(data, size, folders.tools.path()));
    if (!broken.empty()) {
        std::fprintf(stderr, "settings: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
