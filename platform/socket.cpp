/*
 * Builds the Socket owner's methods and the unowned handle functions on each system's steps from
 * socket_steps.h. The handle functions turn each Status into a bool. CreateStreamSocket and
 * CanBind work through a temporary Socket, so a failed step closes whatever was opened.
 */
#include "platform/socket.h"
#include "platform/socket_steps.h"

namespace quarnelle::platform {

Status Socket::Open(const IpAddress& address) {
    // Closing first means a failed open leaves the owner empty rather than still holding the old
    // socket.
    reset();
    SocketHandle opened = kInvalidSocket;
    Status status = OpenSocket(address, opened);
    if (status.ok()) reset(opened);
    return status;
}

Status Socket::PrepareForListening() const { return PrepareSocket(handle_); }

Status Socket::Bind(const IpAddress& address, int port) const {
    return BindSocket(handle_, address, port);
}

Status Socket::Listen(int backlog) const { return ListenSocket(handle_, backlog); }

SocketHandle CreateStreamSocket() { return CreateStreamSocket(IpAddress()); }

SocketHandle CreateStreamSocket(const IpAddress& address) {
    Socket created;
    // release hands the handle out, so the temporary's destructor does not close it; on failure
    // the destructor closes nothing.
    return created.Open(address).ok() ? created.release() : kInvalidSocket;
}

bool PrepareForListening(SocketHandle socket) { return PrepareSocket(socket).ok(); }

bool BindAnyAddress(SocketHandle socket, int port) {
    return BindAddress(socket, IpAddress(), port);
}

bool BindAddress(SocketHandle socket, const IpAddress& address, int port) {
    return BindSocket(socket, address, port).ok();
}

bool Listen(SocketHandle socket, int backlog) { return ListenSocket(socket, backlog).ok(); }

bool CanBind(const IpAddress& address) {
    Socket probe;
    // Port 0 lets the system choose. The probe socket is closed when it goes out of scope, whether
    // the bind worked or not.
    return probe.Open(address).ok() && probe.Bind(address, 0).ok();
}

}  // namespace quarnelle::platform
