// libFuzzer target: arbitrary sequences of frames against a session that
// runs the stand-in tool.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/cases/session_case.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quarnelle::fuzzing::ProcessFolder work("session work");
    std::string broken = quarnelle::fuzzing::CheckSession(
        quarnelle::fuzzing::FramesOfInput(data, size), QUARNELLE_GUARDED_STANDIN, work.path());
    if (!broken.empty()) {
        std::fprintf(stderr, "session: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
