#include "server/listening_port.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quarnelle {

namespace {

// How long a run waits for a connection before it looks at its stop flag:
// a run whose successor took its sockets over is not woken otherwise.
constexpr int kWaitMilliseconds = 250;

bool SameAddress(const platform::IpAddress& a, const platform::IpAddress& b) {
    return a.isIpv6 == b.isIpv6 && std::equal(a.bytes, a.bytes + a.BitCount() / 8, b.bytes);
}

}  // namespace

ListeningPort::ListeningPort(const std::vector<platform::SocketHandle>& sockets,
                             const std::vector<platform::IpAddress>& asked, bool passed)
    : handles_(sockets), waitOn_(sockets), passed_(passed), askedAddresses_(asked) {
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        platform::IpAddress bound = i < asked.size() ? asked[i] : platform::IpAddress();
        int port = 0;
        platform::LocalAddress(sockets[i], bound, port);
        boundAddresses_.push_back(bound);
        if (i == 0) boundPort_ = port;
        // Without it a connection that goes away between the wait and the
        // accept would leave the accept waiting for the next one with the
        // lock held.
        platform::AcceptWithoutWaiting(sockets[i]);
    }
}

std::unique_ptr<ListeningPort> ListeningPort::Open(
    const std::vector<platform::IpAddress>& addresses, int port, int backlog,
    platform::Status& status) {
    std::vector<platform::Socket> sockets;
    for (const platform::IpAddress& address : addresses) {
        platform::Socket socket;
        status = socket.Open(address);
        if (!status.ok()) return nullptr;
        // Without this a restart right after a session could find the port
        // still reserved by the connections just closed. Binding without it
        // still works, so its failure is not one of the start's.
        socket.PrepareForListening();
        status = socket.Bind(address, port);
        if (status.ok()) status = socket.Listen(backlog);
        if (!status.ok()) return nullptr;
        // The others share the port the system chose for the first.
        if ((port & 0xFFFF) == 0) port = platform::LocalPort(socket.get());
        sockets.push_back(std::move(socket));
    }
    std::vector<platform::SocketHandle> handles;
    for (platform::Socket& socket : sockets) handles.push_back(socket.release());
    return std::make_unique<ListeningPort>(handles, addresses, false);
}

bool ListeningPort::Serves(const std::vector<platform::IpAddress>& addresses, int port) const {
    if (passed_) return true;
    port &= 0xFFFF;
    if (addresses.size() != askedAddresses_.size()) return false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (!SameAddress(askedAddresses_[i], addresses[i])) return false;
    }
    return port == 0 || port == boundPort_;
}

void ListeningPort::Wait() const {
    platform::WaitForConnections(waitOn_.data(), waitOn_.size(), kWaitMilliseconds);
}

platform::Socket ListeningPort::Accept(std::string* peer, platform::IpAddress* peerAddress) {
    for (std::size_t tried = 0; tried < handles_.size(); ++tried) {
        const std::size_t turn = nextTurn_++ % handles_.size();
        platform::Socket connection(platform::Accept(handles_[turn], peer, peerAddress));
        if (connection) return connection;
    }
    return platform::Socket();
}

void ListeningPort::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (platform::SocketHandle handle : handles_) {
        if (!passed_) platform::ShutdownBoth(handle);
        platform::CloseSocket(handle);
    }
    handles_.clear();
}

}  // namespace quarnelle
