#include "server/listening_port.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quarnelle {

namespace {

constexpr int kBacklog = 10;
// How long a run waits for a connection before it looks at its stop flag:
// a run whose successor took its socket over is not woken otherwise.
constexpr int kWaitMilliseconds = 250;

bool SameAddress(const platform::IpAddress& a, const platform::IpAddress& b) {
    return a.isIpv6 == b.isIpv6 && std::equal(a.bytes, a.bytes + a.BitCount() / 8, b.bytes);
}

}  // namespace

ListeningPort::ListeningPort(platform::SocketHandle socket, const platform::IpAddress& address,
                             bool passed)
    : handle_(socket), waitOn_(socket), passed_(passed), askedAddress_(address) {
    boundAddress_ = address;
    platform::LocalAddress(socket, boundAddress_, boundPort_);
    // Without it a connection that goes away between the wait and the accept
    // would leave the accept waiting for the next one with the lock held.
    platform::AcceptWithoutWaiting(socket);
}

std::unique_ptr<ListeningPort> ListeningPort::Open(const platform::IpAddress& address, int port,
                                                   platform::Status& status) {
    platform::Socket socket;
    status = socket.Open(address);
    if (!status.ok()) return nullptr;
    // Without this a restart right after a session could find the port still
    // reserved by the connections just closed. Binding without it still
    // works, so its failure is not one of the start's.
    socket.PrepareForListening();
    status = socket.Bind(address, port);
    if (status.ok()) status = socket.Listen(kBacklog);
    if (!status.ok()) return nullptr;
    return std::make_unique<ListeningPort>(socket.release(), address, false);
}

bool ListeningPort::Serves(const platform::IpAddress& address, int port) const {
    if (passed_) return true;
    port &= 0xFFFF;
    return SameAddress(askedAddress_, address) && (port == 0 || port == boundPort_);
}

void ListeningPort::Wait() const { platform::WaitForConnection(waitOn_, kWaitMilliseconds); }

void ListeningPort::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == platform::kInvalidSocket) return;
    if (!passed_) platform::ShutdownBoth(handle_);
    platform::CloseSocket(handle_);
    handle_ = platform::kInvalidSocket;
}

}  // namespace quarnelle
