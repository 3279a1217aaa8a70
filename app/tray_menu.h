#pragma once

#include <windows.h>

namespace quarnelle {

// Loads the tray menu and labels its items in the language of
// `languageOffset`. The caller destroys the returned menu; the items are in
// its first pop-up.
HMENU LoadTrayMenu(HINSTANCE instance, int languageOffset);

// Shows the tray menu at the cursor, owned by `owner`, and waits until it
// closes; the chosen command then arrives at `owner` as WM_COMMAND.
void ShowTrayMenu(HWND owner, int languageOffset);

}  // namespace quarnelle
