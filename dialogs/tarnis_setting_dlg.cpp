/*
 * The settings dialog keeps language, port and tool path in members. The constructor binds four
 * buttons, OnInitDialog checks a language button and labels the controls, and DoDataExchange moves
 * the port and path between members and edit boxes. Switching language relabels the dialog at once
 * and pushes the stored values back, so a port typed but not yet confirmed is lost. OK closes only
 * when the port is in range; the caller then reads the members.
 */
#include "dialogs/tarnis_setting_dlg.h"

#include "config/message_display.h"
#include "config/settings_limits.h"
#include "config/texts.h"
#include "dialogs/tool_browser.h"
#include "resources/resource.h"

namespace quarnelle {

CTarnisSettingDlg::CTarnisSettingDlg(HWND owner, unsigned port, const std::string& toolPath,
                                     int languageOffset)
    : framework::Dialog(IDD_SETTINGS, owner),
      port_(port),
      toolPath_(toolPath),
      languageOffset_(languageOffset) {
    // OK and Cancel stay unbound, so they reach the OnOK override and the base OnCancel through
    // DispatchCommand.
    BindCommand(IDC_DEFAULT_PORT, [this] { OnDefault(); });
    BindCommand(IDC_BROWSE, [this] { OnBrowse(); });
    BindCommand(IDC_JAPANESE, [this] { OnJapanese(); });
    BindCommand(IDC_ENGLISH, [this] { OnEnglish(); });
}

bool CTarnisSettingDlg::OnInitDialog() {
    if (!framework::Dialog::OnInitDialog()) return false;
    // Any offset other than Japanese's becomes English, so 1234 turns into 3000 and every later
    // LoadText finds a text.
    if (languageOffset_ != kLanguageJapanese) {
        languageOffset_ = kLanguageEnglish;
        ::CheckDlgButton(hwnd(), IDC_ENGLISH, BST_CHECKED);
    } else {
        ::CheckDlgButton(hwnd(), IDC_JAPANESE, BST_CHECKED);
    }
    // This relabels the dialog and pushes the port and path into the edit boxes again.
    ApplyLanguage();
    return true;
}

void CTarnisSettingDlg::DoDataExchange(framework::DataExchange& exchange) {
    exchange.Unsigned(IDC_PORT, port_);
    exchange.Text(IDC_TOOL_PATH, toolPath_);
}

void CTarnisSettingDlg::ApplyLanguage() {
    SetTitle(LoadText(IDS_SETTINGS_TITLE, languageOffset_));
    static const struct {
        int control;
        int text;
    } kLabels[] = {{IDC_LANGUAGE_LABEL, IDS_LANGUAGE_LABEL},
                   {IDC_JAPANESE, IDS_JAPANESE},
                   {IDC_ENGLISH, IDS_ENGLISH},
                   {IDC_PORT_LABEL, IDS_PORT_LABEL},
                   {IDC_DEFAULT_PORT, IDS_DEFAULT},
                   {IDC_TOOL_PATH_LABEL, IDS_TOOL_PATH_LABEL},
                   {IDCANCEL, IDS_CANCEL}};
    for (const auto& label : kLabels)
        SetItemText(label.control, LoadText(label.text, languageOffset_));
    UpdateData(false);
}

void CTarnisSettingDlg::OnJapanese() {
    languageOffset_ = kLanguageJapanese;
    ApplyLanguage();
}

void CTarnisSettingDlg::OnEnglish() {
    languageOffset_ = kLanguageEnglish;
    ApplyLanguage();
}

void CTarnisSettingDlg::OnDefault() {
    // Only the member is changed here; the push shows it, and OK reads the box back.
    port_ = DefaultPort;
    UpdateData(false);
}

void CTarnisSettingDlg::OnBrowse() {
    std::string chosen;
    // On cancel, both the member and the box keep their values.
    if (!BrowseForTool(hwnd(), toolPath_, chosen)) return;
    toolPath_ = chosen;
    UpdateData(false);
}

void CTarnisSettingDlg::OnOK() {
    // An unreadable port has already been reported; one prompt is enough.
    if (!UpdateData(true)) return;
    // A port of 0 or 70000 keeps the dialog open; the message uses the language currently
    // selected.
    if (IsPortInRange(port_)) {
        framework::Dialog::OnOK();
    } else {
        ShowText(IDS_BAD_PORT, languageOffset_);
    }
}

}  // namespace quarnelle
