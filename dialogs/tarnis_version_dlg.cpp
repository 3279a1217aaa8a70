#include "dialogs/tarnis_version_dlg.h"

#include <string>

#include "config/texts.h"
#include "config/version_info.h"
#include "platform/ui/wide_text.h"
#include "resources/resource.h"

namespace quarnelle {

namespace {

// A font of `tenthsOfPoint` / 10 points, its height converted for the screen.
HFONT CreatePointFont(int tenthsOfPoint, const wchar_t* face) {
    HDC screen = ::GetDC(nullptr);
    // Tenths of a point to pixels: 210 at 96 dots per inch gives 210 * 96 / 720 = 28, negated to
    // ask for a character height of 28.
    int height = -::MulDiv(tenthsOfPoint, ::GetDeviceCaps(screen, LOGPIXELSY), 720);
    ::ReleaseDC(nullptr, screen);
    return ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

CTarnisVersionDlg::CTarnisVersionDlg(HWND owner, int languageOffset)
    : framework::Dialog(IDD_ABOUT, owner), languageOffset_(languageOffset) {}

CTarnisVersionDlg::~CTarnisVersionDlg() {
    // The product name control uses this font for as long as its window exists.
    if (nameFont_ != nullptr) ::DeleteObject(nameFont_);
}

bool CTarnisVersionDlg::OnInitDialog() {
    // The base class's result is not checked.
    framework::Dialog::OnInitDialog();
    if (languageOffset_ != kLanguageJapanese) languageOffset_ = kLanguageEnglish;
    SetTitle(LoadText(IDS_ABOUT_TITLE, languageOffset_));

    HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_QUARNELLE));
    ::SendDlgItemMessageW(hwnd(), IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

    // 210 tenths of a point is 21 points.
    nameFont_ = CreatePointFont(210, L"Arial");
    ::SendDlgItemMessageW(hwnd(), IDC_PRODUCT_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(nameFont_),
                          TRUE);

    std::string dottedVersion;
    std::string copyright;
    GetVersionInfo(dottedVersion, &copyright, nullptr);
    SetItemText(IDC_VERSION_LINE, "Version " + dottedVersion);
    ::SetDlgItemTextW(hwnd(), IDC_COPYRIGHT_LINE, ui::WideFromSystemCodePage(copyright).c_str());
    return true;
}

}  // namespace quarnelle
