#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/socket.h"

// The connections accepted from one listening socket that wait for a
// session, first come first served, and how many connections each peer
// address holds (sessions and waiting ones together).
//
// Connections are taken from the system's backlog at once, even while every
// session is busy, so that each one's upload deadline counts from its accept
// and a peer that opens many of them can be told apart and turned away.
// Runs that take the socket over from one another share the line, as they
// share the backlog; it goes with the socket.
namespace quarnelle {

// The most connections that wait in the line; further ones wait in the
// system's backlog until there is room. Each holds a descriptor.
constexpr std::size_t kMostWaitingConnections = 128;

class WaitingLine {
  public:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        platform::Socket socket;
        std::string peer;     // "a.b.c.d:port" or "[v6]:port"
        std::string address;  // the peer's address alone, which the count goes by
        Clock::time_point acceptedAt;
    };

    WaitingLine() = default;
    WaitingLine(const WaitingLine&) = delete;
    WaitingLine& operator=(const WaitingLine&) = delete;

    // Guards everything below, and the slots of the runs that share the line
    // (server/listener.cpp), so that a decision on a free slot and the line
    // is taken at once.
    std::mutex& mutex() { return mutex_; }
    // Notified whenever a connection leaves the line or a slot is freed.
    std::condition_variable& changed() { return changed_; }

    // With the lock held.
    std::size_t size() const { return waiting_.size(); }
    bool full() const { return waiting_.size() >= kMostWaitingConnections; }
    // How many connections `address` holds: its sessions and its waiting ones.
    int HeldBy(const std::string& address) const;
    // Takes a connection in at the end, counted for its address; false, with
    // `connection` left as it was, once the line has been closed.
    bool Add(Connection& connection);
    // The first connection, which stays counted until Release.
    Connection TakeFirst();
    // A connection taken has ended.
    void Release(const std::string& address);

    // Closes every waiting connection and takes no more, with the lock not
    // held: their socket is gone, and with it the backlog they stood for.
    void Close();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Connection> waiting_;
    std::map<std::string, int> held_;  // only addresses that hold something
    bool closed_ = false;
};

}  // namespace quarnelle
