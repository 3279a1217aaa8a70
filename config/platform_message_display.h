#pragma once

#include "config/message_display.h"

namespace quarnelle {

// The platform's own display, used whenever no other one is installed:
// a warning message box on Windows, a line on standard error elsewhere.
MessageDisplay& PlatformMessageDisplay();

}  // namespace quarnelle
