// Every kept input of the session and settings fuzzers, replayed with the
// same checks the fuzzers make.

#include <gtest/gtest.h>

#include <string>

#include "fuzz/cases/settings_case.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/config/settings_fixture.h"
#include "tests/reliability/fuzz_inputs.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include "fuzz/cases/session_case.h"
#endif

namespace quarnelle {
namespace {

using testing::FuzzInput;
using testing::ReadBytes;
using testing::ScratchFolder;

// Copies a file's bytes into the vector form that the fuzz cases take as a pointer and a size.
std::vector<std::uint8_t> BytesOf(const std::string& path) {
    std::string bytes = ReadBytes(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class SettingsInput : public ::testing::TestWithParam<FuzzInput> {
  protected:
    // Members are built in declaration order before this body runs, so both scratch folders exist
    // when the variable is pointed at one and a file named mogul is written into the other.
    SettingsInput() {
        platform::SetEnvironment("ALLUSERSPROFILE", base_.path());
        testing::WriteBytes(tools_.File("mogul"), "tool");
    }

    testing::EnvironmentGuard environment_{{"ALLUSERSPROFILE"}};
    ScratchFolder base_{"settings base"};
    ScratchFolder tools_{"settings tools"};
};

// Each kept input is replayed through the settings fuzzer's own setup and checks; an empty text is
// the expected outcome.
TEST_P(SettingsInput, LoadsAsItsFilesSay) {
    std::vector<std::uint8_t> input = BytesOf(GetParam().path);
    EXPECT_EQ(fuzzing::CheckSettingsFiles(
                  fuzzing::SettingsFilesOfInput(input.data(), input.size(), tools_.path())),
              "");
}

INSTANTIATE_TEST_SUITE_P(Kept, SettingsInput,
                         ::testing::ValuesIn(testing::FuzzInputsOf("settings")),
                         testing::FuzzInputName);

#ifndef _WIN32
// Built only off Windows, matching the header included under the same condition.
class SessionInput : public ::testing::TestWithParam<FuzzInput> {
  protected:
    ScratchFolder work_{"work folder"};
};

// Each kept session input is cut into frames as the fuzzer cuts it and served in a fresh scratch
// work folder; an empty text means every check held.
TEST_P(SessionInput, IsServedAsTheProtocolSays) {
    std::vector<std::uint8_t> input = BytesOf(GetParam().path);
    EXPECT_EQ(fuzzing::CheckSession(fuzzing::FramesOfInput(input.data(), input.size()),
                                    QUARNELLE_GUARDED_STANDIN, work_.path()),
              "");
}

INSTANTIATE_TEST_SUITE_P(Kept, SessionInput, ::testing::ValuesIn(testing::FuzzInputsOf("session")),
                         testing::FuzzInputName);
#endif

}  // namespace
}  // namespace quarnelle
