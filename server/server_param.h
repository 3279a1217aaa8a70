#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "server/address_filter.h"
#include "server/session_report.h"

namespace quarnelle::platform {
class Status;
}  // namespace quarnelle::platform

namespace quarnelle {

// One silent client must not hold the server for ever.
constexpr int kDefaultIdleTimeoutMilliseconds = 120 * 1000;
// Nor one that sends a frame now and then, or without end.
constexpr int kDefaultUploadTimeoutSeconds = 600;
constexpr int kDefaultLargestJobMegabytes = 256;
// Nor one that takes the result as slowly as the idle limit lets it: the
// result must be taken within a fixed allowance plus a little per frame.
constexpr int kDefaultResultTimeoutSeconds = 60;
constexpr int kResultMillisecondsPerFrame = 100;
// Nor one address that opens connection after connection while every
// session is busy.
constexpr int kDefaultPerAddressLimit = 4;
// Connections that may wait to be accepted, as the Windows program has
// always had it.
constexpr int kDefaultBacklog = 10;

// Called on a server thread after each session, and for each peer refused
// before one, with the peer's address as "a.b.c.d:port" or "[v6]:port". It
// is called without the record's lock, on a copy taken under it, so that a
// line that is slow to write holds up no other session and not the owner; it
// may be called from several server threads at once. The record's tear-down
// waits for the calls under way.
using SessionObserver =
    std::function<void(const std::string& peerAddress, const SessionReport& report)>;

struct ServerParam;
struct ServerRun;
class ListeningPort;
class WaitingLine;

// The part of the record that server threads hold on to. It outlives the
// record: a thread still in a session when the record is torn down finds
// `param` null and touches nothing of the record any more.
struct ServerLink {
    std::mutex mutex;
    ServerParam* param = nullptr;  // guarded by `mutex`
    // Observer calls under way outside the lock; the tear-down waits for
    // them, since the observer may refer to what its owner destroys next.
    int observing = 0;  // guarded by `mutex`
    std::condition_variable observed;
};

// The record shared between its owner's thread and the server threads.
//
// The owner fills in the fields before the first StartServer. The server
// threads read the strings behind `toolPath` and `workFolder`, and the
// `versionNumber` and the `observer`, only while holding the record's lock
// (LockFields); the owner holds the same lock while it changes any of them
// after a start. `port` is read by StartServer only. The references stay
// owned by the owner and must outlive the record; null means absent.
//
// StartServer, StopServer, BoundPort and the tear-down belong to the owner's
// thread.
struct ServerParam {
    ServerParam();
    // Stops every run still listening and waits for the threads that are not
    // in a session; those that are finish their session on their own without
    // touching the record (the process normally ends right after this).
    ~ServerParam();

    ServerParam(const ServerParam&) = delete;
    ServerParam& operator=(const ServerParam&) = delete;

    int port = 0;  // only the low 16 bits count; 0 lets the system choose
    const std::string* toolPath = nullptr;
    const std::string* workFolder = nullptr;
    int versionNumber = 1;
    SessionObserver observer;  // optional
    // A session whose client sends nothing for this long, while the server
    // waits for a request or an acknowledgement, or reads nothing for this
    // long while the server sends, ends as if the client had left; 0 means
    // no limit.
    int idleTimeoutMilliseconds = kDefaultIdleTimeoutMilliseconds;
    // Everything from the accept to "MOGUL_EXECUTE" must arrive within this
    // time, or the session ends as a silent one does; 0 means no limit. The
    // time a connection waits for a free session counts.
    int uploadTimeoutSeconds = kDefaultUploadTimeoutSeconds;
    // After the tool, the result must be taken, every frame acknowledged,
    // within this time plus kResultMillisecondsPerFrame for each frame sent,
    // or the session ends; 0 means no limit but the idle limit.
    int resultTimeoutSeconds = kDefaultResultTimeoutSeconds;
    // The most megabytes of instruction and CIF lines one job may hold; a
    // larger job stores nothing more and is not run. 0 means no limit.
    int largestJobMegabytes = kDefaultLargestJobMegabytes;
    // A tool that runs longer is stopped, with everything it started, and
    // its job fails; 0 means no limit.
    int toolTimeoutSeconds = 0;
    // Whether a job with an instruction line other than those clients send
    // is refused (protocol/instruction_guard.h).
    bool guardInstructions = true;
    // Set by the console server only; the Windows program keeps the defaults.
    // These are read by StartServer only, so a change takes effect at the
    // next start. `listenAddress` is an IPv4 or IPv6 address as
    // platform::ParseIpAddress reads it; empty means every IPv4 address.
    // `listenOnLoopback` overrides it with this machine's two loopback
    // addresses, 127.0.0.1 and (where the machine has IPv6) ::1, a socket
    // each. `backlog` is how many connections may wait to be accepted.
    // `allowed` is copied into the run, whose thread closes the connections
    // of other peers before any session begins.
    std::string listenAddress;
    bool listenOnLoopback = false;
    int backlog = kDefaultBacklog;
    AddressFilter allowed;
    // How many sessions a run serves at once, from 1 to kHighestSessionLimit
    // (server/session_slots.h); each has a work folder of its own
    // (SlotWorkFolder).
    int sessionLimit = 1;
    // While every session of the run is busy, a connection from an address
    // that already holds this many (sessions and waiting connections) is
    // closed at once, unread, and the observer hears of it; 0 means no limit.
    int perAddressLimit = kDefaultPerAddressLimit;

    std::unique_lock<std::mutex> LockFields() { return std::unique_lock<std::mutex>(link_->mutex); }

  private:
    friend int StartServer(ServerParam& param, platform::Status* cause);
    friend void StopServer(ServerParam& param, std::chrono::milliseconds pause);
    friend int BoundPort(const ServerParam& param);
    friend void ListenOnPassedSockets(ServerParam& param,
                                      const std::vector<platform::SocketHandle>& sockets);
    friend std::vector<platform::IpAddress> BoundAddresses(const ServerParam& param);
    friend int SessionsInProgress(const ServerParam& param);

    std::shared_ptr<ServerLink> link_;
    // The run the last successful StartServer began, until StopServer.
    std::shared_ptr<ServerRun> currentRun_;
    // Every run whose thread has not been joined yet, the current one included.
    std::vector<std::shared_ptr<ServerRun>> runs_;
    // The sockets the service manager passed, which every run listens on,
    // and the connections accepted from them that wait for a session.
    std::shared_ptr<ListeningPort> passed_;
    std::shared_ptr<WaitingLine> passedLine_;
};

}  // namespace quarnelle
