#pragma once

#include <string>
#include <vector>

#include "platform/socket.h"

// The listening sockets the service manager opened before it started this
// process (systemd's socket activation), so that the port is held from boot
// and never free while the server starts or reloads. Windows has no such
// hand-over: there is never one.
namespace quarnelle::platform {

enum class PassedSocket {
    kNone,      // the process was not started that way
    kTaken,     // `sockets` holds them, owned by the caller from now on
    kUnusable,  // it was started that way, but with something it cannot serve on
};

// The most sockets taken: one per ListenStream= line of the unit, which
// lists an address or two (127.0.0.1 and ::1, say).
constexpr int kMostPassedSockets = 8;

// Takes over the sockets passed as systemd passes them: LISTEN_PID naming
// this process, LISTEN_FDS counting the descriptors from 3. Each must be a
// listening TCP socket, and at most kMostPassedSockets are taken; anything
// else is kUnusable with `problem` saying what was passed, and nothing is
// taken. The variables are removed either way, so that the tool and its
// children never take them for their own. Sockets passed for another
// process (LISTEN_PID not this one's) are closed: then kNone comes with
// `problem` naming them, for the log.
PassedSocket TakePassedSockets(std::vector<SocketHandle>& sockets, std::string& problem);

}  // namespace quarnelle::platform
