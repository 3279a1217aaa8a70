#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

// The small dialog framework the Windows program needs: a modal run of a
// dialog template with initialisation and end, one hook that sees every
// message first, command dispatch by number, and data exchange between
// members and controls. Everything runs on the user-interface thread.
namespace quarnelle::framework {

class Dialog;

// One pass of data exchange: toward the controls (push) or from them (pull).
// A pull that cannot read a value tells the user, and the pass stops there.
class DataExchange {
  public:
    DataExchange(Dialog& dialog, bool pull) : dialog_(dialog), pull_(pull) {}

    bool pulling() const { return pull_; }
    bool failed() const { return failed_; }

    // An unsigned decimal number, read as "%u" reads it.
    void Unsigned(int controlId, unsigned& value);
    // A byte string in the system code page.
    void Text(int controlId, std::string& value);

  private:
    Dialog& dialog_;
    bool pull_;
    bool failed_ = false;
};

class Dialog {
  public:
    Dialog(int templateId, HWND owner);
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally; the result is what EndDialog was given, or -1
    // when the dialog could not be created.
    INT_PTR DoModal();

    // Ends the modal run once the current message has been handled.
    void EndDialog(INT_PTR result);

    // Pushes the members into the controls, or pulls and checks them.
    bool UpdateData(bool pull);

    HWND hwnd() const { return hwnd_; }
    HWND Item(int controlId) const { return ::GetDlgItem(hwnd_, controlId); }
    void SetItemText(int controlId, const std::string& utf8Text);
    void SetTitle(const std::string& utf8Text);

    // The standard OK (pull, then end with IDOK when the pull succeeded) and
    // Cancel (end with IDCANCEL). OK and Cancel commands reach these unless a
    // handler is bound to their numbers.
    virtual void OnOK();
    virtual void OnCancel();

  protected:
    // Called once the controls exist; the default pushes the members.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange&) {}
    // Sees every message first. A value answers the message: the dialog
    // procedure returns it and the standard processing (initialisation,
    // commands) never sees the message. No value lets the standard
    // processing have it as well, whether or not the hook acted on it.
    virtual std::optional<INT_PTR> OnMessage(UINT, WPARAM, LPARAM) { return std::nullopt; }

    // Binds a command number (menu item or button click) to a handler.
    void BindCommand(int commandId, std::function<void()> handler);

  private:
    static INT_PTR CALLBACK StaticProcedure(HWND, UINT, WPARAM, LPARAM);
    INT_PTR Procedure(UINT message, WPARAM wParam, LPARAM lParam);
    void DispatchCommand(int commandId);

    int templateId_;
    HWND owner_;
    HWND hwnd_ = nullptr;
    std::map<int, std::function<void()>> commands_;
};

}  // namespace quarnelle::framework
