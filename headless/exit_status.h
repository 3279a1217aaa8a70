#pragma once

namespace quarnelle::headless {

// What quarnelle-server tells the process that started it.
enum ExitStatus {
    kExitNormal = 0,       // stopped by SIGTERM or SIGINT; config saved; --help, --version
    kExitCannotStart = 1,  // a start-up step or the start failed; config could not save
                           // everything, or the tool it saved does not exist; a stored
                           // network setting is not valid
    kExitUsage = 2,        // bad arguments or a value config refuses; nothing was saved
};

}  // namespace quarnelle::headless
