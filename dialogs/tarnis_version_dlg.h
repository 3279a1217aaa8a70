#pragma once

#include <windows.h>

#include "framework/dialog.h"

namespace quarnelle {

// The About dialog: program name, icon, version and copyright line, titled in
// the language it was opened with.
class CTarnisVersionDlg : public framework::Dialog {
  public:
    CTarnisVersionDlg(HWND owner, int languageOffset);
    ~CTarnisVersionDlg() override;

  protected:
    bool OnInitDialog() override;

  private:
    int languageOffset_;
    HFONT nameFont_ = nullptr;
};

}  // namespace quarnelle
