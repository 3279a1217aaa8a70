#pragma once

#include "platform/socket.h"
#include "platform/status.h"

// The steps of making a listening socket, each system's own; socket.cpp
// builds the owner's methods and the handle functions of socket.h on them.
// For the platform layer's own files only.
namespace quarnelle::platform {

// A new TCP socket for `address`'s family, not inherited by child processes.
Status OpenSocket(const IpAddress& address, SocketHandle& opened);
// The option that lets a restarted server bind its port again at once.
Status PrepareSocket(SocketHandle socket);
// An IPv6 socket also takes IPv4 peers where the system allows it.
Status BindSocket(SocketHandle socket, const IpAddress& address, int port);
Status ListenSocket(SocketHandle socket, int backlog);

}  // namespace quarnelle::platform
