// The real program under Wine, driven from outside as a user would.
#include <gtest/gtest.h>

#include <string>

#include "client/job_client.h"
#include "config/texts.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "platform/ui/wide_text.h"
#include "resources/resource.h"
#include "tests/gui/program_driver.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::ProgramDriver;
using testing::ScratchFolder;
using testing::ShownWindow;
using testing::WaitUntil;

constexpr int kMenuExit = 4;  // position of Exit in the tray menu
constexpr int kMenuReset = 2;

std::wstring Text(int number, int languageOffset) {
    return ui::WideFromUtf8(LoadText(number, languageOffset));
}

int FreePort() {
    platform::SocketHandle probe = platform::CreateStreamSocket();
    platform::BindAnyAddress(probe, 0);
    int port = platform::LocalPort(probe);
    platform::CloseSocket(probe);
    return port;
}

bool Listening(int port) {
    platform::SocketHandle client = platform::ConnectTcp("127.0.0.1", port);
    if (client == platform::kInvalidSocket) return false;
    platform::CloseSocket(client);
    return true;
}

// Each test gets its own settings and work folders through the environment
// the program inherits.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::NetworkStartup();
        platform::SetEnvironment("ALLUSERSPROFILE", allUsers_.path());
        platform::SetEnvironment("TMP", temp_.path() + "\\");
        platform::SetEnvironment("TEMP", temp_.path() + "\\");
    }
    void TearDown() override { platform::NetworkCleanup(); }

    std::string SettingsFile(const std::string& name) const {
        return platform::JoinPath(platform::JoinPath(allUsers_.path(), "Veldan\\Quarnelle"), name);
    }

    void StoreSettings(const std::string& tool, int languageOffset, int port) {
        platform::CreateFolders(platform::JoinPath(allUsers_.path(), "Veldan\\Quarnelle"));
        testing::WriteBytes(SettingsFile("Mogul.txt"), tool);
        testing::WriteBytes(SettingsFile("language.txt"), std::to_string(languageOffset));
        testing::WriteBytes(SettingsFile("port.txt"), std::to_string(port));
    }

    // Starts the program and waits until it listens on `port`.
    void StartServing(ProgramDriver& program, int port) {
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.WaitForMainWindow());
        ASSERT_TRUE(WaitUntil([port] { return Listening(port); })) << "no server on port " << port;
    }

    // The program's answer to a whole job, as the session protocol delivers it.
    static client::JobResult RunJob(int port) {
        return client::RunJob("127.0.0.1", port, {"BOND ALL\n"}, {"data_x\n"},
                              client::JobOptions());
    }

    // Exits through the tray menu and checks that the program ends.
    static void ExitThroughMenu(ProgramDriver& program) {
        program.ClickTrayIcon(WM_RBUTTONDOWN);
        ASSERT_TRUE(program.WaitForMenu());
        program.ChooseMenuItem(kMenuExit);
        EXPECT_EQ(program.WaitForExit(), 0);
    }

    ScratchFolder allUsers_{"all users"};
    ScratchFolder temp_{"temp"};
};

TEST_F(ProgramTest, ServesAJobFromTheTrayAndExitFreesThePort) {
    int port = FreePort();
    StoreSettings(testing::StandInToolPath(), kLanguageEnglish, port);
    ProgramDriver program;
    StartServing(program, port);

    client::JobResult job = RunJob(port);
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    EXPECT_EQ(job.serverVersion, "1");
    EXPECT_FALSE(job.result.empty());
    EXPECT_TRUE(program.VisibleWindows().empty()) << "the program shows no window of its own";

    ExitThroughMenu(program);
    // The port is free again: a new listener can take it.
    platform::SocketHandle listener = platform::CreateStreamSocket();
    EXPECT_TRUE(platform::BindAnyAddress(listener, port));
    platform::CloseSocket(listener);
}

TEST_F(ProgramTest, SecondInstanceSaysSoAndEndsWhileTheFirstKeepsServing) {
    int port = FreePort();
    StoreSettings(testing::StandInToolPath(), kLanguageEnglish, port);
    ProgramDriver first;
    StartServing(first, port);

    ProgramDriver second;
    ASSERT_TRUE(second.Start());
    ShownWindow box = second.WaitForWindow(L"Quarnelle");
    EXPECT_EQ(box.text, L"the server already exits");
    ProgramDriver::Press(box.hwnd, IDOK);
    EXPECT_EQ(second.WaitForExit(), 0);

    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);
    ExitThroughMenu(first);
}

TEST_F(ProgramTest, FirstStartWithoutSettingsAsksForThemInTheSystemLanguageAndIdles) {
    ProgramDriver program;
    ASSERT_TRUE(program.Start());
    int systemLanguage = platform::UserInterfaceIsJapanese() ? kLanguageJapanese : kLanguageEnglish;
    ShownWindow box = program.WaitForWindow(L"Quarnelle");
    EXPECT_EQ(box.text, Text(IDS_NO_SETTING_FILE, systemLanguage));
    ProgramDriver::Press(box.hwnd, IDOK);
    ASSERT_TRUE(program.WaitForNoWindow());

    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(platform::IsFolder(platform::JoinPath(allUsers_.path(), "Veldan\\Quarnelle")));
    for (const char* file : {"language.txt", "port.txt", "Mogul.txt"}) {
        EXPECT_FALSE(platform::PathExists(SettingsFile(file))) << file;
    }
    ASSERT_TRUE(program.WaitForMainWindow());
    ExitThroughMenu(program);
}

TEST_F(ProgramTest, TakenPortIsReportedAndResetStartsOnceItIsFree) {
    int port = FreePort();
    StoreSettings(testing::StandInToolPath(), kLanguageJapanese, port);
    platform::SocketHandle squatter = platform::CreateStreamSocket();
    ASSERT_TRUE(platform::BindAnyAddress(squatter, port));
    ASSERT_TRUE(platform::Listen(squatter, 1));

    ProgramDriver program;
    ASSERT_TRUE(program.Start());
    ShownWindow box = program.WaitForWindow(L"Quarnelle");
    EXPECT_EQ(box.text, Text(IDS_SERVER_NOT_LISTENING, kLanguageJapanese));
    ProgramDriver::Press(box.hwnd, IDOK);
    ASSERT_TRUE(program.WaitForNoWindow());
    EXPECT_TRUE(program.Running());

    platform::CloseSocket(squatter);
    ASSERT_TRUE(program.WaitForMainWindow());
    program.ClickTrayIcon(WM_LBUTTONDOWN);
    ASSERT_TRUE(program.WaitForMenu());
    program.ChooseMenuItem(kMenuReset);
    ASSERT_TRUE(program.WaitForMenu(false));
    EXPECT_TRUE(WaitUntil([port] { return Listening(port); }));
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);
    EXPECT_TRUE(program.VisibleWindows().empty()) << "a restart reports nothing";
    ExitThroughMenu(program);
}

TEST_F(ProgramTest, ManualThatIsMissingShowsNothing) {
    int port = FreePort();
    StoreSettings(testing::StandInToolPath(), kLanguageEnglish, port);
    ProgramDriver program;
    StartServing(program, port);

    program.Command(IDM_MANUAL);
    // Nothing may appear: give it the time a box would need, then look.
    EXPECT_FALSE(WaitUntil([&] { return !program.VisibleWindows().empty(); }, 1500));
    EXPECT_TRUE(program.Running());
    ExitThroughMenu(program);
}

}  // namespace
}  // namespace quarnelle
