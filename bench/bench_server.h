#pragma once

#include <string>

namespace quarnelle::bench {

// The server under measurement, in a process of its own so that its memory
// can be told apart from the client's: StartServer with the given tool and
// work folder on a port the system chooses, written to `portFile`. After
// every session it writes "<peak at start> <peak now>", its resident-memory
// high-water marks in bytes, to `memoryFile`, before the connection closes.
// Serves until the process is ended; returns only on a failure (non-zero).
int RunBenchServer(const std::string& portFile, const std::string& memoryFile,
                   const std::string& toolPath, const std::string& workFolder);

}  // namespace quarnelle::bench
