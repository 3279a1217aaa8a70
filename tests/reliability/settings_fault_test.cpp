// Saving the settings fails while the server runs, as the Settings command
// does it (stop, save, start): the failure is reported, nothing crashes, the
// server answers the next client, and once the obstacle is gone the next save
// brings everything back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "config/texts.h"
#include "platform/files.h"
#include "resources/resource.h"
#include "tests/config/settings_fixture.h"
#include "tests/reliability/reliability_fixture.h"

namespace quarnelle {
namespace {

using testing::Execute;
using testing::ExecutionSeen;
using testing::ScratchFolder;
using testing::TestClient;

// What stands in the way of the save.
enum class Obstacle { kFileAtSettingsFolder, kFolderAtFile };

struct SaveFaultCase {
    const char* name;
    Obstacle obstacle;
    const char* blocked;  // the settings file in the way, or the parent folder's name
    bool saved;           // ReadWriteSettings' result
    std::vector<int> messages;
    bool toolKept;  // the running server still has a tool to run
};

void PrintTo(const SaveFaultCase& c, std::ostream* out) { *out << c.name; }

class SettingsCannotBeSaved : public testing::ReliabilityTest,
                              public ::testing::WithParamInterface<SaveFaultCase> {
  protected:
    SettingsCannotBeSaved() {
        platform::SetEnvironment("ALLUSERSPROFILE", base_.path());
        settings_.ToolPath = toolPath_;
        settings_.WorkFolder = workFolder_;
        param_.toolPath = &settings_.ToolPath;
    }

    std::string Veldan() const { return platform::JoinPath(base_.path(), "Veldan"); }
    std::string SettingsFolder() const { return platform::JoinPath(Veldan(), "Quarnelle"); }

    // Stop, save, start, as the Settings command does; the server may have
    // a new port afterwards.
    bool SaveAndRestart() {
        StopServer(param_, std::chrono::milliseconds(0));
        bool saved;
        {
            auto lock = param_.LockFields();
            saved = ReadWriteSettings(settings_, false, DefaultPort, toolPath_, kLanguageEnglish);
        }
        EXPECT_EQ(StartServer(param_), kServerStarted);
        port_ = BoundPort(param_);
        return saved;
    }

    testing::EnvironmentGuard environment_{{"ALLUSERSPROFILE"}};
    ScratchFolder base_{"settings base"};
    testing::RecordingDisplay display_;
    Settings settings_;
};

TEST_P(SettingsCannotBeSaved, TheServerGoesOnAndTheNextSaveRestoresIt) {
    const SaveFaultCase& c = GetParam();
    std::string obstacle;
    if (c.obstacle == Obstacle::kFileAtSettingsFolder) {
        obstacle = Veldan();
        testing::WriteBytes(obstacle, "not a folder");
    } else {
        ASSERT_TRUE(platform::CreateFolders(SettingsFolder()));
        obstacle = platform::JoinPath(SettingsFolder(), c.blocked);
        ASSERT_TRUE(platform::CreateFolders(obstacle));
    }

    EXPECT_EQ(SaveAndRestart(), c.saved);
    EXPECT_EQ(display_.Numbers(), c.messages);
    if (c.obstacle == Obstacle::kFileAtSettingsFolder && !display_.shown.empty()) {
        EXPECT_EQ(display_.shown[0].suffix, SettingsFolder());
    }
    EXPECT_EQ(settings_.ToolPath.empty(), !c.toolKept);
    if (c.toolKept) {
        ExpectServedNormally("after the failed save");
    } else {
        // Without a tool every job is refused at once, by the protocol.
        TestClient client(port_);
        EXPECT_EQ(client.Request(kKeywordVersion), "1");
        ASSERT_TRUE(client.SendInstructions(EchoInstructions()));
        ASSERT_TRUE(client.SendCif(CifOf("refused")));
        ExecutionSeen seen = Execute(client);
        EXPECT_EQ(seen.reply, kReplyLaunchFailed);
        EXPECT_TRUE(seen.closed);
        ExpectOnlyTheLogLeft();
    }

    std::filesystem::remove_all(std::filesystem::u8path(obstacle));
    display_.shown.clear();
    EXPECT_TRUE(SaveAndRestart());
    EXPECT_TRUE(display_.Numbers().empty());
    EXPECT_EQ(settings_.ToolPath, toolPath_);
    ExpectServedNormally("after the good save");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsCannotBeSaved,
    ::testing::Values(SaveFaultCase{"SettingsFolderCannotBeMade",
                                    Obstacle::kFileAtSettingsFolder,
                                    "",
                                    false,
                                    {IDS_FOLDER_NOT_CREATED + kLanguageEnglish},
                                    false},
                      SaveFaultCase{"LanguageFileCannotBeWritten",
                                    Obstacle::kFolderAtFile,
                                    kLanguageFileName,
                                    false,
                                    {IDS_SETTING_FILE_NOT_OPENED + kLanguageEnglish},
                                    true},
                      SaveFaultCase{"ToolPathFileCannotBeWritten",
                                    Obstacle::kFolderAtFile,
                                    kToolPathFileName,
                                    false,
                                    {IDS_SETTING_FILE_NOT_OPENED + kLanguageEnglish},
                                    false},
                      SaveFaultCase{"PortFileCannotBeWritten",
                                    Obstacle::kFolderAtFile,
                                    kPortFileName,
                                    true,
                                    {IDS_SETTING_FILE_NOT_OPENED + kLanguageEnglish},
                                    true}),
    [](const ::testing::TestParamInfo<SaveFaultCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace quarnelle
