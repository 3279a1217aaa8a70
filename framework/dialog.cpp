/*
 * A small modal dialog framework. DoModal runs the system dialog loop with this object passed in
 * WM_INITDIALOG; StaticProcedure stores it in the window, and Procedure routes messages to
 * OnMessage, OnInitDialog and bound commands. DataExchange moves values between members and
 * controls in one direction per pass and stops at the first field that fails, so only one prompt
 * appears. The object must outlive the modal loop.
 */
#include "framework/dialog.h"

#include <cstdio>
#include <vector>

#include "config/message_display.h"
#include "platform/ui/wide_text.h"

namespace quarnelle::framework {

namespace {

std::wstring ControlText(HWND control) {
    int length = ::GetWindowTextLengthW(control);
    // Length + 1 leaves room for the terminator; the result ends at the first zero.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(control, buffer.data(), length + 1);
    return std::wstring(buffer.data());
}

}  // namespace

void DataExchange::Unsigned(int controlId, unsigned& value) {
    // Once a field has failed, later fields are left alone in both directions.
    if (failed_) return;
    HWND control = dialog_.Item(controlId);
    if (!pull_) {
        ::SetWindowTextW(control, std::to_wstring(value).c_str());
        return;
    }
    unsigned read = 0;
    std::string text = ui::SystemCodePageFromWide(ControlText(control));
    // "8080abc" reads as 8080; "abc" or an empty box fails and moves focus to the box.
    if (std::sscanf(text.c_str(), "%u", &read) != 1) {
        ShowFixedText("Enter a positive integer.");
        ::SetFocus(control);
        failed_ = true;
        return;
    }
    // The member changes only after a successful parse.
    value = read;
}

void DataExchange::Text(int controlId, std::string& value) {
    if (failed_) return;
    HWND control = dialog_.Item(controlId);
    if (pull_) {
        value = ui::SystemCodePageFromWide(ControlText(control));
    } else {
        ::SetWindowTextW(control, ui::WideFromSystemCodePage(value).c_str());
    }
}

Dialog::Dialog(int templateId, HWND owner) : templateId_(templateId), owner_(owner) {}

INT_PTR Dialog::DoModal() {
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), owner_,
                             &Dialog::StaticProcedure, reinterpret_cast<LPARAM>(this));
}

void Dialog::EndDialog(INT_PTR result) { ::EndDialog(hwnd_, result); }

bool Dialog::UpdateData(bool pull) {
    DataExchange exchange(*this, pull);
    DoDataExchange(exchange);
    return !exchange.failed();
}

void Dialog::SetItemText(int controlId, const std::string& utf8Text) {
    ::SetDlgItemTextW(hwnd_, controlId, ui::WideFromUtf8(utf8Text).c_str());
}

void Dialog::SetTitle(const std::string& utf8Text) {
    ::SetWindowTextW(hwnd_, ui::WideFromUtf8(utf8Text).c_str());
}

void Dialog::OnOK() {
    // A failed pull leaves the dialog open with the prompt already shown.
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::BindCommand(int commandId, std::function<void()> handler) {
    commands_[commandId] = std::move(handler);
}

INT_PTR CALLBACK Dialog::StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find no stored pointer and get FALSE.
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<Dialog*>(lParam);
        dialog->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    }
    auto* dialog = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    return dialog == nullptr ? FALSE : dialog->Procedure(message, wParam, lParam);
}

INT_PTR Dialog::Procedure(UINT message, WPARAM wParam, LPARAM lParam) {
    // OnMessage has the first say; any value it returns ends the handling.
    if (std::optional<INT_PTR> answer = OnMessage(message, wParam, lParam)) return *answer;
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog() ? TRUE : FALSE;
        case WM_COMMAND:
            // Menu items, accelerators and button clicks; other control
            // notifications (an edit box's changes) are not commands.
            if (HIWORD(wParam) == 0 || HIWORD(wParam) == 1) DispatchCommand(LOWORD(wParam));
            // Every WM_COMMAND counts as handled, whether or not a handler ran.
            return TRUE;
        default:
            return FALSE;
    }
}

void Dialog::DispatchCommand(int commandId) {
    auto bound = commands_.find(commandId);
    if (bound != commands_.end()) {
        // A bound handler replaces the default handling, so binding IDOK would bypass OnOK.
        bound->second();
    } else if (commandId == IDOK) {
        OnOK();
    } else if (commandId == IDCANCEL) {
        OnCancel();
    }
}

}  // namespace quarnelle::framework
