// libFuzzer target: arbitrary result files read into pieces by a job.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/cases/result_case.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quarnelle::fuzzing::ProcessFolder work("result work");
    std::string broken = quarnelle::fuzzing::CheckResultFile(
        std::string(reinterpret_cast<const char*>(data), size), work.path());
    if (!broken.empty()) {
        std::fprintf(stderr, "result: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
