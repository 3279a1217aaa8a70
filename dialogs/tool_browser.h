#pragma once

#include <windows.h>

#include <string>

namespace quarnelle {

// The folder the open-file dialog for the tool starts in: the stored path's
// folder, or the tool vendor's usual installation folder when none is stored.
std::string ToolBrowserInitialFolder(const std::string& toolPath);

// Lets the user pick the tool's program; false when the user cancelled.
bool BrowseForTool(HWND owner, const std::string& toolPath, std::string& chosenPath);

}  // namespace quarnelle
