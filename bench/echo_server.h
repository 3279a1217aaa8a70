#pragma once

#include <string>

namespace quarnelle::bench {

// The yardstick: the least a lock-step server can do. One connection at a
// time; for each receive call it answers with one 128-byte "OK" frame,
// looking at nothing it received. Writes the port it got to `portFile` and
// serves until the process is ended. Returns only on a failure (non-zero).
int RunEchoServer(const std::string& portFile);

}  // namespace quarnelle::bench
