#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_support.h"

// The inputs of a fuzzer kept in the repository: its seed corpus in
// fuzz/corpus/<fuzzer>/ and every input it found a fault with in
// fuzz/regressions/<fuzzer>/. Each one is replayed as a test of its own.
namespace quarnelle::testing {

struct FuzzInput {
    std::string name;  // "<kind>_<file>", fit for a test name
    std::string path;
};

inline void PrintTo(const FuzzInput& input, std::ostream* out) { *out << input.path; }

inline std::vector<FuzzInput> FuzzInputsOf(const std::string& fuzzer) {
    std::vector<FuzzInput> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        std::string folder =
            platform::JoinPath(platform::JoinPath(QUARNELLE_FUZZ_DIR, kind), fuzzer);
        for (const std::string& file : ListFolder(folder)) {
            std::string name = std::string(kind) + "_" + file;
            std::replace_if(
                name.begin(), name.end(),
                [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
            inputs.push_back({name, platform::JoinPath(folder, file)});
        }
    }
    return inputs;
}

inline std::string FuzzInputName(const ::testing::TestParamInfo<FuzzInput>& info) {
    return info.param.name;
}

}  // namespace quarnelle::testing
