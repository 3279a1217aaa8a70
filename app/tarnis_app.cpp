#include "app/tarnis_app.h"

#include <commctrl.h>

#include "app/tarnis_dlg.h"
#include "config/message_display.h"

namespace quarnelle {

namespace {

constexpr const char* kInstanceMutexName = "TARNIS_OBJECT";

}  // namespace

bool CTarnisApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    // The handles stay open until the process ends: the mutex must live as
    // long as this instance does.
    if (::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kInstanceMutexName) != nullptr) {
        ShowFixedText("the server already exits");
        return false;
    }
    ::CreateMutexA(nullptr, FALSE, kInstanceMutexName);

    CTarnisDlg mainDialog;
    mainDialog.DoModal();
    return false;
}

}  // namespace quarnelle
