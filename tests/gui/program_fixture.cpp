/*
 * Gives each GUI test its own settings and temporary folders, starts the program with stored
 * settings and ends it through its tray menu. SetUp points ALLUSERSPROFILE, TMP and TEMP at the
 * fixture's scratch folders before any Start, because the driven program inherits this process's
 * environment. SettingsFolder is derived from that same ALLUSERSPROFILE path. StartWithSettings
 * writes the settings files, starts the program and retries on a fresh port until it listens.
 * ExitThroughMenu ends the program the way a user would and expects exit code 0.
 */
#include "tests/gui/program_fixture.h"

#include "config/texts.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "platform/ui/wide_text.h"
#include "resources/resource.h"

namespace quarnelle::testing {

namespace {

// Zero-based, as ChooseMenuItem counts, so 4 is the fifth item; the tray menu test checks that the
// menu has five items with Exit last.
constexpr int kMenuExit = 4;  // position of Exit in the tray menu

}  // namespace

// Wide text, so it compares directly with the text read from the program's message boxes.
std::wstring Text(int number, int languageOffset) {
    return ui::WideFromUtf8(LoadText(number, languageOffset));
}

// Must run before program_.Start, since the program only sees the variables that are set when it
// is started.
void ProgramFixture::SetUp() {
    // Paired with NetworkCleanup in TearDown; sockets are used by FreePort, Listening and RunJob.
    platform::NetworkStartup();
    platform::SetEnvironment("ALLUSERSPROFILE", allUsers_.path());
    platform::SetEnvironment("TMP", temp_.path() + "\\");
    platform::SetEnvironment("TEMP", temp_.path() + "\\");
}

void ProgramFixture::TearDown() { platform::NetworkCleanup(); }

std::string ProgramFixture::SettingsFolder() const {
    return platform::JoinPath(allUsers_.path(), "Veldan\\Quarnelle");
}

std::string ProgramFixture::SettingsFile(const std::string& name) const {
    return platform::JoinPath(SettingsFolder(), name);
}

// The folder is created first so the three writes have somewhere to land; the language and port
// are stored as decimal text.
void ProgramFixture::StoreSettings(const std::string& tool, int languageOffset, int port) {
    platform::CreateFolders(SettingsFolder());
    WriteBytes(SettingsFile("Mogul.txt"), tool);
    WriteBytes(SettingsFile("language.txt"), std::to_string(languageOffset));
    WriteBytes(SettingsFile("port.txt"), std::to_string(port));
}

void ProgramFixture::StartWithSettings(int languageOffset) {
    // A port from FreePort() may be taken by another process before the
    // program binds it (ctest runs tests side by side): the program then says
    // so, and is started again on another port.
    for (int attempt = 1;; ++attempt) {
        // A fresh port is taken on every attempt, so a port that failed once is not tried again.
        port_ = FreePort();
        StoreSettings(StandInToolPath(), languageOffset, port_);
        ASSERT_TRUE(program_.Start());
        ASSERT_TRUE(program_.WaitForMainWindow());
        // Copied into a local so the lambda below checks the port of this attempt.
        int port = port_;
        std::vector<ShownWindow> shown;
        // The wait ends on either outcome: a shown window means the bind failed, a listening port
        // means it succeeded.
        ASSERT_TRUE(WaitUntil([&] {
            shown = program_.VisibleWindows();
            return !shown.empty() || Listening(port);
        })) << "no server on port " << port;
        // No window means the program listens, so the setup is done.
        if (shown.empty()) return;
        // Attempts 1 to 4 may retry; on attempt 5 ASSERT_LT(5, 5) fails the test.
        ASSERT_LT(attempt, 5) << "no port could be bound";
        // Only the "not listening" message justifies a retry; any other box fails the test here.
        ASSERT_EQ(shown.front().text, Text(IDS_SERVER_NOT_LISTENING, languageOffset));
        ProgramDriver::Press(shown.front().hwnd, IDOK);
        ASSERT_TRUE(program_.WaitForNoWindow());
        // The program keeps running after this box, so it is exited before the next Start; a fatal
        // failure here stops the loop.
        ASSERT_NO_FATAL_FAILURE(ExitThroughMenu());
    }
}

// The job goes to the loopback address, so the program must be listening locally.
client::JobResult ProgramFixture::RunJob(int port) {
    return client::RunJob("127.0.0.1", port, {"BOND ALL\n"}, {"data_x\n"}, client::JobOptions());
}

void ProgramFixture::ExitThroughMenu() {
    // Right button-down opens the menu; WaitForMenu must succeed first, because ChooseMenuItem
    // walks a menu that is already open.
    program_.ClickTrayIcon(WM_RBUTTONDOWN);
    ASSERT_TRUE(program_.WaitForMenu());
    program_.ChooseMenuItem(kMenuExit);
    // EXPECT rather than ASSERT, so a wrong exit code is reported and the test still goes on.
    EXPECT_EQ(program_.WaitForExit(), 0);
}

}  // namespace quarnelle::testing
