#pragma once

#include <string>

#include "platform/socket.h"

// A listening socket the service manager opened before it started this
// process (systemd's socket activation), so that the port is held from boot
// and never free while the server starts or reloads. Windows has no such
// hand-over: there is never one.
namespace quarnelle::platform {

enum class PassedSocket {
    kNone,      // the process was not started that way
    kTaken,     // `socket` holds it, owned by the caller from now on
    kUnusable,  // it was started that way, but with nothing it can serve on
};

// Takes over the socket passed as systemd passes it: LISTEN_PID naming this
// process, LISTEN_FDS counting the descriptors from 3. Exactly one listening
// TCP socket is served; anything else is kUnusable with `problem` saying
// what was passed. The variables are removed either way, so that the tool
// and its children never take them for their own. Sockets passed for
// another process (LISTEN_PID not this one's) are closed: then kNone comes
// with `problem` naming them, for the log.
PassedSocket TakePassedSocket(SocketHandle& socket, std::string& problem);

}  // namespace quarnelle::platform
