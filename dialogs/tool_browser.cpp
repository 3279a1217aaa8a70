/*
 * Shows the standard open-file dialog for picking the tool, starting in the folder of the current
 * path or in the vendor's usual folder, with "mogul.exe" filled in. Paths pass through wide text
 * and come back in the system code page.
 */
#include "dialogs/tool_browser.h"

#include <commdlg.h>

#include <vector>

#include "platform/ui/wide_text.h"

namespace quarnelle {

std::string ToolBrowserInitialFolder(const std::string& toolPath) {
    if (toolPath.empty()) return "C:\\Program Files\\CCDC";
    std::size_t separator = toolPath.find_last_of('\\');
    // A path with no backslash gives an empty folder, which BrowseForTool passes as a null
    // starting folder.
    return separator == std::string::npos ? std::string() : toolPath.substr(0, separator);
}

bool BrowseForTool(HWND owner, const std::string& toolPath, std::string& chosenPath) {
    std::wstring folder = ui::WideFromSystemCodePage(ToolBrowserInitialFolder(toolPath));
    // The buffer is zero-filled, so the copied name stays terminated.
    std::vector<wchar_t> file(32768, L'\0');
    std::wstring initialName = L"mogul.exe";
    initialName.copy(file.data(), initialName.size());
    // One filter entry; the pairs end with an empty string.
    static const wchar_t kFilter[] = L"mogul exe (*.exe)\0*.exe\0\0";

    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = kFilter;
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(file.size());
    request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    request.lpstrDefExt = L"exe";
    request.Flags = OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!::GetOpenFileNameW(&request)) return false;
    // On OK the buffer holds the full path that was chosen.
    chosenPath = ui::SystemCodePageFromWide(file.data());
    return true;
}

}  // namespace quarnelle
