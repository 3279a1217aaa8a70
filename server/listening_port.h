#pragma once

#include <atomic>
#include <mutex>

#include "platform/socket.h"
#include "platform/status.h"

namespace quarnelle {

// One listening socket, which successive runs take over one from another,
// so that a reload that keeps the address and port never lets the port go:
// another account could bind it in the gap and answer the clients.
//
// A run accepts only while holding the port's lock and only after finding
// itself not stopped, and runs are stopped under the same lock; so once a
// run has been stopped it never accepts again, whichever run accepts next.
class ListeningPort {
  public:
    // Owns `socket`, bound and listening. One the service manager passed
    // (`passed`) is closed without being shut down, since the manager holds
    // the same socket and goes on listening on it.
    ListeningPort(platform::SocketHandle socket, const platform::IpAddress& address, bool passed);
    ~ListeningPort() { Close(); }
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;

    // A socket listening on `address` and `port`, or null with `status`
    // saying which step failed and why; nothing is left open then.
    static std::unique_ptr<ListeningPort> Open(const platform::IpAddress& address, int port,
                                               platform::Status& status);

    // Whether a run asked to listen on `address` and `port` (0: any) may
    // take this socket over as it is.
    bool Serves(const platform::IpAddress& address, int port) const;

    // Waits a while for a connection; anyone may call it, with no lock.
    void Wait() const;

    // The lock under which runs accept, are stopped, and the socket is closed.
    std::mutex& mutex() { return mutex_; }
    // The socket, or kInvalidSocket once closed; only with the lock held.
    platform::SocketHandle handle() const { return handle_; }

    // Shuts the socket down (which wakes a waiting run) and closes it, once.
    void Close();

    bool passed() const { return passed_; }
    int boundPort() const { return boundPort_; }
    const platform::IpAddress& boundAddress() const { return boundAddress_; }

  private:
    std::mutex mutex_;
    platform::SocketHandle handle_;  // guarded by mutex_
    // The number to wait on, read without the lock: after a close it may
    // name another socket, which at worst wakes a run that then finds
    // itself stopped.
    const platform::SocketHandle waitOn_;
    const bool passed_;
    const platform::IpAddress askedAddress_;
    platform::IpAddress boundAddress_;
    int boundPort_ = 0;
};

}  // namespace quarnelle
