#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/status.h"

namespace quarnelle {

// The listening sockets of a run, one per address it listens on, which
// successive runs take over one from another, so that a reload that keeps
// the addresses and port never lets the port go: another account could bind
// it in the gap and answer the clients.
//
// A run accepts only while holding the port's lock and only after finding
// itself not stopped, and runs are stopped under the same lock; so once a
// run has been stopped it never accepts again, whichever run accepts next.
class ListeningPort {
  public:
    // Owns `sockets` (at least one), each bound and listening. Those the
    // service manager passed (`passed`) are closed without being shut down,
    // since the manager holds the same sockets and goes on listening on them.
    // `asked` are the addresses the sockets were opened for, in their order.
    ListeningPort(const std::vector<platform::SocketHandle>& sockets,
                  const std::vector<platform::IpAddress>& asked, bool passed);
    ~ListeningPort() { Close(); }
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;

    // One socket on each of `addresses` (at least one), all on `port`, or
    // null with `status` saying which step failed and why; nothing is left
    // open then. With port 0 the system chooses the first socket's port and
    // the others take the same. Each listens with room for `backlog`
    // connections not yet accepted.
    static std::unique_ptr<ListeningPort> Open(const std::vector<platform::IpAddress>& addresses,
                                               int port, int backlog, platform::Status& status);

    // Whether a run asked to listen on `addresses` and `port` (0: any) may
    // take these sockets over as they are.
    bool Serves(const std::vector<platform::IpAddress>& addresses, int port) const;

    // Waits a while for a connection; anyone may call it, with no lock.
    void Wait() const;

    // The lock under which runs accept, are stopped, and the sockets are closed.
    std::mutex& mutex() { return mutex_; }

    // Takes a connection waiting on one of the sockets, taking turns so that
    // a flood on one address does not starve the others; empty when none is
    // waiting or the sockets are closed. Only with the lock held.
    platform::Socket Accept(std::string* peer, platform::IpAddress* peerAddress);

    // Shuts the sockets down (which wakes a waiting run) and closes them, once.
    void Close();

    bool passed() const { return passed_; }
    int boundPort() const { return boundPort_; }
    // The addresses the sockets are bound to, in their order.
    const std::vector<platform::IpAddress>& boundAddresses() const { return boundAddresses_; }

  private:
    std::mutex mutex_;
    std::vector<platform::SocketHandle> handles_;  // guarded by mutex_; empty once closed
    std::size_t nextTurn_ = 0;                     // guarded by mutex_
    // The numbers to wait on, read without the lock: after a close they may
    // name other sockets, which at worst wakes a run that then finds itself
    // stopped.
    const std::vector<platform::SocketHandle> waitOn_;
    const bool passed_;
    const std::vector<platform::IpAddress> askedAddresses_;
    std::vector<platform::IpAddress> boundAddresses_;
    int boundPort_ = 0;
};

}  // namespace quarnelle
