#pragma once

#include <windows.h>

#include <string>

#include "framework/dialog.h"

namespace quarnelle {

// The settings dialog: language, listening port and the tool's path. It
// saves nothing itself; after OK the caller reads the three values.
class CTarnisSettingDlg : public framework::Dialog {
  public:
    CTarnisSettingDlg(HWND owner, unsigned port, const std::string& toolPath, int languageOffset);

    unsigned port() const { return port_; }
    const std::string& toolPath() const { return toolPath_; }
    int languageOffset() const { return languageOffset_; }

    void OnOK() override;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(framework::DataExchange& exchange) override;

  private:
    // Relabels the dialog in its language and pushes the stored values, which
    // replaces a port typed but not yet confirmed.
    void ApplyLanguage();
    void OnJapanese();
    void OnEnglish();
    void OnDefault();
    void OnBrowse();

    unsigned port_;
    std::string toolPath_;
    int languageOffset_;
};

}  // namespace quarnelle
