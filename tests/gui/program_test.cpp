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
#include "tests/gui/program_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::Listening;
using testing::ProgramDriver;
using testing::ShownWindow;
using testing::Text;
using testing::WaitUntil;

// Zero-based third item, which matches the position of IDM_RESET in the tray menu test's expected
// order.
constexpr int kMenuReset = 2;  // position of Reset in the tray menu

using ProgramTest = testing::ProgramFixture;

// A job succeeds while the program shows nothing; after Exit, binding the same port proves the
// program released it.
TEST_F(ProgramTest, ServesAJobFromTheTrayAndExitFreesThePort) {
    StartWithSettings(kLanguageEnglish);

    client::JobResult job = RunJob(port_);
    EXPECT_EQ(job.status, client::JobStatus::kSuccess) << job.detail;
    EXPECT_EQ(job.serverVersion, "1");
    EXPECT_FALSE(job.result.empty());
    EXPECT_TRUE(program_.VisibleWindows().empty()) << "the program shows no window of its own";

    ExitThroughMenu();
    // The port is free again: a new listener can take it.
    platform::SocketHandle listener = platform::CreateStreamSocket();
    // Binding would fail if the ended program still held port_.
    EXPECT_TRUE(platform::BindAnyAddress(listener, port_));
    platform::CloseSocket(listener);
}

// The second instance's box is compared with a fixed English string, not through Text; that
// instance must exit 0 while the first one still serves jobs.
TEST_F(ProgramTest, SecondInstanceSaysSoAndEndsWhileTheFirstKeepsServing) {
    StartWithSettings(kLanguageEnglish);

    ProgramDriver second;
    ASSERT_TRUE(second.Start());
    ShownWindow box = second.WaitForWindow(L"Quarnelle");
    EXPECT_EQ(box.text, L"the server already exits");
    ProgramDriver::Press(box.hwnd, IDOK);
    EXPECT_EQ(second.WaitForExit(), 0);

    EXPECT_EQ(RunJob(port_).status, client::JobStatus::kSuccess);
    ExitThroughMenu();
}

// Nothing is stored, so the message's language comes from the user interface language alone.
TEST_F(ProgramTest, FirstStartWithoutSettingsAsksForThemInTheSystemLanguageAndIdles) {
    ASSERT_TRUE(program_.Start());
    int systemLanguage = platform::UserInterfaceIsJapanese() ? kLanguageJapanese : kLanguageEnglish;
    ShownWindow box = program_.WaitForWindow(L"Quarnelle");
    EXPECT_EQ(box.text, Text(IDS_NO_SETTING_FILE, systemLanguage));
    ProgramDriver::Press(box.hwnd, IDOK);
    ASSERT_TRUE(program_.WaitForNoWindow());

    // After the box the program stays running: it creates the settings folder but writes none of
    // the three files.
    EXPECT_TRUE(program_.Running());
    EXPECT_TRUE(platform::IsFolder(platform::JoinPath(allUsers_.path(), "Veldan\\Quarnelle")));
    for (const char* file : {"language.txt", "port.txt", "Mogul.txt"}) {
        EXPECT_FALSE(platform::PathExists(SettingsFile(file))) << file;
    }
    // The main window is looked up only now, because ExitThroughMenu needs it.
    ASSERT_TRUE(program_.WaitForMainWindow());
    ExitThroughMenu();
}

// The port is bound and listened on first, so the program's own bind fails; the message then
// follows the stored Japanese setting.
TEST_F(ProgramTest, TakenPortIsReportedAndResetStartsOnceItIsFree) {
    int port = testing::FreePort();
    StoreSettings(testing::StandInToolPath(), kLanguageJapanese, port);
    platform::SocketHandle squatter = platform::CreateStreamSocket();
    ASSERT_TRUE(platform::BindAnyAddress(squatter, port));
    ASSERT_TRUE(platform::Listen(squatter, 1));

    ASSERT_TRUE(program_.Start());
    ShownWindow box = program_.WaitForWindow(L"Quarnelle");
    EXPECT_EQ(box.text, Text(IDS_SERVER_NOT_LISTENING, kLanguageJapanese));
    ProgramDriver::Press(box.hwnd, IDOK);
    ASSERT_TRUE(program_.WaitForNoWindow());
    EXPECT_TRUE(program_.Running());

    // Closing the socket frees the port; Reset, chosen from the left-click menu, must then bind it
    // without showing any box.
    platform::CloseSocket(squatter);
    ASSERT_TRUE(program_.WaitForMainWindow());
    program_.ClickTrayIcon(WM_LBUTTONDOWN);
    ASSERT_TRUE(program_.WaitForMenu());
    program_.ChooseMenuItem(kMenuReset);
    // The menu must close before the checks below, so a leftover menu is not mistaken for a
    // window.
    ASSERT_TRUE(program_.WaitForMenu(false));
    // Reset may take a moment to rebind, so the port is polled rather than checked once.
    EXPECT_TRUE(WaitUntil([port] { return Listening(port); }));
    EXPECT_EQ(RunJob(port).status, client::JobStatus::kSuccess);
    EXPECT_TRUE(program_.VisibleWindows().empty()) << "a restart reports nothing";
    ExitThroughMenu();
}

TEST_F(ProgramTest, ManualThatIsMissingShowsNothing) {
    StartWithSettings(kLanguageEnglish);

    // Sent straight to the main window; the 1500 ms wait is expected to time out, and EXPECT_FALSE
    // passes only if no window appeared in that time.
    program_.Command(IDM_MANUAL);
    // Nothing may appear: give it the time a box would need, then look.
    EXPECT_FALSE(WaitUntil([&] { return !program_.VisibleWindows().empty(); }, 1500));
    EXPECT_TRUE(program_.Running());
    ExitThroughMenu();
}

}  // namespace
}  // namespace quarnelle
