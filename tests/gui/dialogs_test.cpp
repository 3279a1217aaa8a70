// The settings and About dialogs of the real program, driven as a user would.
#include <gtest/gtest.h>

#include <string>

#include "client/job_client.h"
#include "config/texts.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/ui/wide_text.h"
#include "resources/product.h"
#include "resources/resource.h"
#include "tests/gui/program_driver.h"
#include "tests/gui/program_fixture.h"
#include "tests/support/test_support.h"
#include "version.h"

namespace quarnelle {
namespace {

using testing::ProgramDriver;
using testing::ShownWindow;
using testing::Text;
using testing::WaitUntil;
using testing::WindowText;

// Asked of the control itself: for a control of another process the window
// text the system keeps is not what an edit box shows.
std::wstring ItemText(HWND dialog, int id) {
    // Zeroed, so a failed send yields an empty text; WM_GETTEXT copies at most 1024 characters
    // including the terminator.
    wchar_t text[1024] = {};
    ::SendMessageW(::GetDlgItem(dialog, id), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

// The version the build was given, in the four parts a version resource holds.
std::wstring BuildVersion() {
    return std::to_wstring(QUARNELLE_VERSION_MAJOR) + L"." +
           std::to_wstring(QUARNELLE_VERSION_MINOR) + L"." +
           std::to_wstring(QUARNELLE_VERSION_PATCH) + L"." + std::to_wstring(QUARNELLE_VERSION_TWEAK);
}

// Sent, not posted, so the text is in place before the next step and the string only needs to live
// for the call.
void SetItemText(HWND dialog, int id, const std::wstring& text) {
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Helpers over the fixture's running program: each acts through program_ and then waits for the
// effect rather than assuming it.
class DialogsTest : public testing::ProgramFixture {
  protected:
    // Opens the settings dialog through the tray menu and returns it.
    HWND OpenSettings(int languageOffset) {
        // ChooseMenuItem(0) posts one Down and then Enter, so the first tray menu item is taken.
        program_.ClickTrayIcon(WM_RBUTTONDOWN);
        EXPECT_TRUE(program_.WaitForMenu());
        program_.ChooseMenuItem(0);
        // The title must be in the given language, so a dialog in another language gives a null
        // handle, which callers check.
        return program_.WaitForWindow(Text(IDS_SETTINGS_TITLE, languageOffset)).hwnd;
    }

    // Presses OK on the settings dialog and returns the message box that
    // answers it.
    ShownWindow RefusedOk(HWND dialog) {
        ProgramDriver::Press(dialog, IDOK);
        ShownWindow box;
        // A window counts only once it has a message text; if several have one, the last found is
        // kept.
        WaitUntil([&] {
            for (const ShownWindow& window : program_.VisibleWindows()) {
                if (!window.text.empty()) box = window;
            }
            return box.hwnd != nullptr;
        });
        return box;
    }

    void Dismiss(const ShownWindow& box) {
        // Press only posts the click, so this waits until the box is hidden before the caller acts
        // on the dialog under it.
        ProgramDriver::Press(box.hwnd, IDOK);
        WaitUntil([&] { return !::IsWindowVisible(box.hwnd); });
    }

    // The whole stored file, compared as is with the expected text.
    std::string StoredSetting(const char* name) { return testing::ReadBytes(SettingsFile(name)); }
};

TEST_F(DialogsTest, SettingsDialogRelabelsAtOnceAndRestoresTheStoredPort) {
    StartWithSettings(kLanguageEnglish);
    HWND dialog = OpenSettings(kLanguageEnglish);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_ENGLISH), BST_CHECKED);
    EXPECT_EQ(ItemText(dialog, IDC_PORT), std::to_wstring(port_));
    EXPECT_EQ(ItemText(dialog, IDC_TOOL_PATH),
              ui::WideFromSystemCodePage(testing::StandInToolPath()));

    const struct {
        int control;
        int text;
    } labels[] = {{IDC_LANGUAGE_LABEL, IDS_LANGUAGE_LABEL},
                  {IDC_JAPANESE, IDS_JAPANESE},
                  {IDC_ENGLISH, IDS_ENGLISH},
                  {IDC_PORT_LABEL, IDS_PORT_LABEL},
                  {IDC_DEFAULT_PORT, IDS_DEFAULT},
                  {IDC_TOOL_PATH_LABEL, IDS_TOOL_PATH_LABEL},
                  {IDCANCEL, IDS_CANCEL}};
    // English, then Japanese, then English again: the relabel is checked in both directions, and
    // also when the pressed language is already shown.
    for (int language : {kLanguageEnglish, kLanguageJapanese, kLanguageEnglish}) {
        // After each relabel the unconfirmed 1234 must be replaced by the stored port, as checked
        // below.
        SetItemText(dialog, IDC_PORT, L"1234");  // typed, never confirmed
        ProgramDriver::Press(dialog, language == kLanguageJapanese ? IDC_JAPANESE : IDC_ENGLISH);
        ASSERT_TRUE(
            WaitUntil([&] { return WindowText(dialog) == Text(IDS_SETTINGS_TITLE, language); }));
        for (const auto& label : labels) {
            EXPECT_EQ(ItemText(dialog, label.control), Text(label.text, language)) << label.control;
        }
        // OK and the browse button keep the same label in both languages, so they are checked
        // against fixed text.
        EXPECT_EQ(ItemText(dialog, IDOK), L"OK");
        EXPECT_EQ(ItemText(dialog, IDC_BROWSE), L"...");
        EXPECT_EQ(ItemText(dialog, IDC_PORT), std::to_wstring(port_));
    }

    ProgramDriver::Press(dialog, IDC_DEFAULT_PORT);
    // The default button only fills the box and leaves the dialog open, as the next check shows.
    EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, IDC_PORT) == L"58466"; }));
    EXPECT_TRUE(::IsWindowVisible(dialog));

    ProgramDriver::Press(dialog, IDCANCEL);
    ASSERT_TRUE(program_.WaitForNoWindow());
    ExitThroughMenu();
}

TEST_F(DialogsTest, OkTakesPortsFromOneTo65535AndRefusesOthersAndUnreadableText) {
    StartWithSettings(kLanguageJapanese);
    const struct {
        const wchar_t* typed;
        std::wstring message;  // empty: taken and saved
    } cases[] = {{L"0", Text(IDS_BAD_PORT, kLanguageJapanese)},
                 {L"65536", Text(IDS_BAD_PORT, kLanguageJapanese)},
                 {L"port", L"Enter a positive integer."},
                 {L"", L"Enter a positive integer."},
                 {L"1", L""},
                 {L"65535", L""}};
    // What port.txt must hold after each case: the fixture's port until an accepted case replaces
    // it, so "1" and then "65535" are each the latest.
    std::string stored = std::to_string(port_);
    for (const auto& c : cases) {
        HWND dialog = OpenSettings(kLanguageJapanese);
        ASSERT_NE(dialog, nullptr) << c.typed;
        SetItemText(dialog, IDC_PORT, c.typed);
        if (c.message.empty()) {
            ProgramDriver::Press(dialog, IDOK);
            // The typed digits are plain ASCII, so the conversion gives exactly the text the file
            // must hold.
            stored = ui::SystemCodePageFromWide(c.typed);
        } else {
            ShownWindow box = RefusedOk(dialog);
            EXPECT_EQ(box.text, c.message) << c.typed;
            Dismiss(box);
            EXPECT_TRUE(::IsWindowVisible(dialog)) << c.typed;
            // After a refusal the dialog is left with Cancel, and the stored port must still be
            // the previous one.
            ProgramDriver::Press(dialog, IDCANCEL);
        }
        ASSERT_TRUE(program_.WaitForNoWindow()) << c.typed;
        // Saved once the old server has stopped, after the dialog has closed.
        EXPECT_TRUE(WaitUntil([&] { return StoredSetting("port.txt") == stored; }))
            << c.typed << ": " << StoredSetting("port.txt");
    }
    ExitThroughMenu();
}

TEST_F(DialogsTest, OkSavesTheSettingsAndMovesTheServerToTheNewPort) {
    StartWithSettings(kLanguageEnglish);
    // A port free at this moment, so the server can move to it.
    int newPort = testing::FreePort();
    HWND dialog = OpenSettings(kLanguageEnglish);
    ASSERT_NE(dialog, nullptr);
    // The language is switched before OK so that it is saved along with the port.
    ProgramDriver::Press(dialog, IDC_JAPANESE);
    ASSERT_TRUE(WaitUntil(
        [&] { return WindowText(dialog) == Text(IDS_SETTINGS_TITLE, kLanguageJapanese); }));
    SetItemText(dialog, IDC_PORT, std::to_wstring(newPort));
    ProgramDriver::Press(dialog, IDOK);
    ASSERT_TRUE(program_.WaitForNoWindow());

    EXPECT_TRUE(WaitUntil([&] { return StoredSetting("port.txt") == std::to_string(newPort); }));
    EXPECT_EQ(StoredSetting("language.txt"), "0");
    EXPECT_EQ(StoredSetting("Mogul.txt"), testing::StandInToolPath());
    // The wait covers the restart; afterwards the old port must no longer listen.
    ASSERT_TRUE(WaitUntil([&] { return testing::Listening(newPort); }));
    EXPECT_FALSE(testing::Listening(port_));
    // A finished job shows that the server really serves on the new port.
    EXPECT_EQ(RunJob(newPort).status, client::JobStatus::kSuccess);

    // The next dialog opens in the saved language.
    dialog = OpenSettings(kLanguageJapanese);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_JAPANESE), BST_CHECKED);
    ProgramDriver::Press(dialog, IDCANCEL);
    ASSERT_TRUE(program_.WaitForNoWindow());
    ExitThroughMenu();
}

TEST_F(DialogsTest, CancelAfterALanguageChangeLeavesEverythingAsItWas) {
    StartWithSettings(kLanguageEnglish);
    HWND dialog = OpenSettings(kLanguageEnglish);
    ASSERT_NE(dialog, nullptr);
    ProgramDriver::Press(dialog, IDC_JAPANESE);
    ASSERT_TRUE(WaitUntil(
        [&] { return WindowText(dialog) == Text(IDS_SETTINGS_TITLE, kLanguageJapanese); }));
    ProgramDriver::Press(dialog, IDCANCEL);
    ASSERT_TRUE(program_.WaitForNoWindow());

    // Cancel discards the switch, so the stored language is still the English one the test started
    // with.
    EXPECT_EQ(StoredSetting("language.txt"), "3000");
    // Opening under the English title shows that the running program's language went back too, not
    // only the file.
    dialog = OpenSettings(kLanguageEnglish);
    ASSERT_NE(dialog, nullptr) << "the program's language stayed English";
    ProgramDriver::Press(dialog, IDCANCEL);
    ASSERT_TRUE(program_.WaitForNoWindow());
    ExitThroughMenu();
}

TEST_F(DialogsTest, SettingsWhileOpenDoesNothingAndExitClosesItUnsaved) {
    StartWithSettings(kLanguageEnglish);
    HWND dialog = OpenSettings(kLanguageEnglish);
    ASSERT_NE(dialog, nullptr);
    program_.Command(IDM_SETTINGS);
    program_.Command(IDM_ABOUT);  // a window that does open shows the commands got through
    program_.WaitForWindow(Text(IDS_ABOUT_TITLE, kLanguageEnglish));
    // Counted by title across all the program's visible dialogs: the second Settings command must
    // not have opened another.
    int settingsDialogs = 0;
    for (const ShownWindow& window : program_.VisibleWindows()) {
        settingsDialogs += window.title == Text(IDS_SETTINGS_TITLE, kLanguageEnglish);
    }
    EXPECT_EQ(settingsDialogs, 1);

    // Typed but never confirmed, to show below that exit does not save it.
    SetItemText(dialog, IDC_PORT, L"4321");
    program_.Command(IDM_EXIT);
    // Exit waits for the About dialog, which the user closes.
    ShownWindow about = program_.WaitForWindow(Text(IDS_ABOUT_TITLE, kLanguageEnglish));
    // The settings dialog closes at once, but the program stays up until About is dismissed.
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindowVisible(dialog); }));
    EXPECT_TRUE(program_.Running());
    ProgramDriver::Press(about.hwnd, IDOK);
    EXPECT_EQ(program_.WaitForExit(), 0);
    // The typed 4321 was never saved.
    EXPECT_EQ(StoredSetting("port.txt"), std::to_string(port_));
}

TEST_F(DialogsTest, AMissingToolIsSavedReportedAndJobsFailToLaunch) {
    StartWithSettings(kLanguageEnglish);
    HWND dialog = OpenSettings(kLanguageEnglish);
    ASSERT_NE(dialog, nullptr);
    // A path inside the test's temporary folder that does not exist.
    std::string missing = platform::JoinPath(temp_.path(), "gone\\mogul.exe");
    SetItemText(dialog, IDC_TOOL_PATH, ui::WideFromSystemCodePage(missing));
    ShownWindow box = RefusedOk(dialog);
    EXPECT_EQ(box.text, Text(IDS_NO_TOOL, kLanguageEnglish));
    Dismiss(box);

    // The missing path is stored despite the box, and the server comes back on the same port.
    EXPECT_EQ(StoredSetting("Mogul.txt"), missing);
    ASSERT_TRUE(WaitUntil([&] { return testing::Listening(port_); }));
    // The job reaches the server but its tool cannot be started.
    EXPECT_EQ(RunJob(port_).status, client::JobStatus::kLaunchFailed);
    ExitThroughMenu();
}

TEST_F(DialogsTest, AboutShowsTheVersionInEitherLanguageAndOpensTwice) {
    for (int language : {kLanguageJapanese, kLanguageEnglish}) {
        // The program is started afresh for each language.
        StartWithSettings(language);
        program_.Command(IDM_ABOUT);
        ShownWindow first = program_.WaitForWindow(Text(IDS_ABOUT_TITLE, language));
        ASSERT_NE(first.hwnd, nullptr);
        // Product name and version line carry no translated text, so they are compared with fixed
        // text.
        EXPECT_EQ(ItemText(first.hwnd, IDC_PRODUCT_NAME), L"Quarnelle");
        EXPECT_EQ(ItemText(first.hwnd, IDC_VERSION_LINE), L"Version " + BuildVersion());
        EXPECT_EQ(ItemText(first.hwnd, IDC_COPYRIGHT_LINE),
                  ui::WideFromUtf8(QUARNELLE_COPYRIGHT));

        program_.Command(IDM_ABOUT);
        // A second About opens while the first is still shown, giving two visible windows.
        EXPECT_TRUE(WaitUntil([&] { return program_.VisibleWindows().size() == 2; }));
        // Both are closed, and no window may be left afterwards.
        for (const ShownWindow& about : program_.VisibleWindows())
            ProgramDriver::Press(about.hwnd, IDOK);
        ASSERT_TRUE(program_.WaitForNoWindow());
        ExitThroughMenu();
    }
}

}  // namespace
}  // namespace quarnelle
