#pragma once

#include <windows.h>

namespace quarnelle {

// The application object: guards against a second instance in the same
// sign-in, then runs the hidden main dialog until the Exit command.
class CTarnisApp {
  public:
    // Runs the whole life of the program; false ends the process.
    bool InitInstance();
};

}  // namespace quarnelle
