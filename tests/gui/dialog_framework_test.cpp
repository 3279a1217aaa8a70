// The dialog framework's one message hook, on a real modal dialog in this
// process: an answer keeps a message from the standard processing, no answer
// lets initialisation and commands go on as usual.
#include "framework/dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "resources/resource.h"

namespace quarnelle {
namespace {

constexpr int kBoundCommand = 0x7001;
constexpr INT_PTR kEndedByHandler = 7;

struct HookCase {
    const char* name;
    UINT answered;            // the message the hook answers; 0 for none
    int answeredCommand;      // for WM_COMMAND, the command it answers
    bool initialisationRuns;  // OnInitDialog was called
    bool handlerRuns;         // the handler bound to kBoundCommand was called
    INT_PTR result;           // what the modal run returned
};

void PrintTo(const HookCase& c, std::ostream* out) { *out << c.name; }

// Posts the bound command, then Cancel, and answers what its case says.
class ProbeDialog : public framework::Dialog {
  public:
    explicit ProbeDialog(const HookCase& c) : framework::Dialog(IDD_ABOUT, nullptr), case_(c) {
        BindCommand(kBoundCommand, [this] {
            handlerRan = true;
            EndDialog(kEndedByHandler);
        });
    }

    bool initialised = false;
    bool handlerRan = false;

  protected:
    bool OnInitDialog() override {
        initialised = true;
        return framework::Dialog::OnInitDialog();
    }

    std::optional<INT_PTR> OnMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_INITDIALOG) {
            // Queued: they arrive in the modal run, after the initialisation.
            ::PostMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kBoundCommand, BN_CLICKED), 0);
            ::PostMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        bool answered = message == case_.answered &&
                        (message != WM_COMMAND || LOWORD(wParam) == case_.answeredCommand);
        if (answered) return TRUE;
        return std::nullopt;
    }

  private:
    const HookCase& case_;
};

class MessageHookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(MessageHookTest, AnswerKeepsTheMessageFromTheStandardProcessing) {
    const HookCase& c = GetParam();
    ProbeDialog dialog(c);
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(dialog.initialised, c.initialisationRuns);
    EXPECT_EQ(dialog.handlerRan, c.handlerRuns);
}

INSTANTIATE_TEST_SUITE_P(
    Framework, MessageHookTest,
    ::testing::Values(
        HookCase{"NothingAnswered", 0, 0, true, true, kEndedByHandler},
        HookCase{"BoundCommandAnswered", WM_COMMAND, kBoundCommand, true, false, IDCANCEL},
        HookCase{"InitialisationAnswered", WM_INITDIALOG, 0, false, true, kEndedByHandler}),
    [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnelle
