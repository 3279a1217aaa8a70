#include "server/listener.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "server/listening_port.h"
#include "server/session.h"
#include "server/session_slots.h"
#include "server/waiting_line.h"

namespace quarnelle {

// What belongs to one run. The run's thread keeps it alive, so it may
// outlive both StopServer and the record.
struct ServerRun {
    ServerRun(std::shared_ptr<ServerLink> link, std::shared_ptr<ListeningPort> port,
              std::shared_ptr<WaitingLine> line, AddressFilter allowed, int sessionLimit,
              int perAddressLimit)
        : link(std::move(link)),
          port(std::move(port)),
          line(std::move(line)),
          allowed(std::move(allowed)),
          perAddressLimit(perAddressLimit),
          slots(static_cast<std::size_t>(std::clamp(sessionLimit, 1, kHighestSessionLimit))) {}

    // Under the port's lock, so that the run never accepts once this has
    // returned, even on a socket a later run goes on listening on.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(port->mutex());
            stop = true;
        }
        // Taking the lock once orders the flag before the wake-up, so a
        // thread that waits on the line cannot miss it, and no slot of this
        // run takes a waiting connection after this.
        { std::lock_guard<std::mutex> lock(line->mutex()); }
        line->changed().notify_all();
    }

    // One slot: a thread that serves waiting connections one after another
    // while there are any. Its `thread` belongs to the run's thread, which
    // starts and joins it; `busy` is set by the run's thread and cleared by
    // the slot's, under the line's lock.
    struct Slot {
        bool busy = false;
        std::thread thread;
    };

    const std::shared_ptr<ServerLink> link;
    // Shared with the runs before and after this one while they keep the
    // address and port; closed by the owner once no current run listens on it.
    const std::shared_ptr<ListeningPort> port;
    // The connections accepted from `port` that wait for a session; shared
    // like the port.
    const std::shared_ptr<WaitingLine> line;
    // A copy, so that the thread never reads the record for it.
    const AddressFilter allowed;
    const int perAddressLimit;  // 0: none
    std::vector<Slot> slots;    // as many as the run serves sessions at once
    std::atomic<bool> stop{false};
    std::atomic<int> sessionsInProgress{0};  // changed only while holding link->mutex
    std::atomic<bool> finished{false};       // the thread will never accept again
    std::thread thread;                      // the owner's thread only
};

namespace {

void JoinFinishedRuns(std::vector<std::shared_ptr<ServerRun>>& runs) {
    auto finished =
        std::stable_partition(runs.begin(), runs.end(),
                              [](const std::shared_ptr<ServerRun>& run) { return !run->finished; });
    for (auto it = finished; it != runs.end(); ++it) (*it)->thread.join();
    runs.erase(finished, runs.end());
}

platform::Status StartThread(const std::shared_ptr<ServerRun>& run) {
    try {
        run->thread = std::thread(ServerThreadProc, run);
        return platform::Status();
    } catch (const std::system_error& error) {
        return platform::Status::Failure("thread", error.code().message());
    }
}

// Copies what the session needs while holding the record's lock; nothing
// when the record is gone.
std::optional<SessionSettings> BeginSession(ServerRun& run, int slot,
                                            WaitingLine::Clock::time_point acceptedAt) {
    std::lock_guard<std::mutex> lock(run.link->mutex);
    const ServerParam* param = run.link->param;
    if (param == nullptr || param->toolPath == nullptr || param->workFolder == nullptr) {
        return std::nullopt;
    }
    ++run.sessionsInProgress;
    SessionSettings settings;
    settings.toolPath = *param->toolPath;
    settings.workFolder = SlotWorkFolder(*param->workFolder, slot);
    settings.versionNumber = param->versionNumber;
    settings.idleTimeoutMilliseconds = param->idleTimeoutMilliseconds;
    settings.toolTimeoutSeconds = param->toolTimeoutSeconds;
    settings.guardInstructions = param->guardInstructions;
    settings.uploadTimeoutSeconds = param->uploadTimeoutSeconds;
    settings.largestJobMegabytes = param->largestJobMegabytes;
    settings.resultTimeoutSeconds = param->resultTimeoutSeconds;
    settings.acceptedAt = acceptedAt;
    return settings;
}

// The observer runs on a copy, without the record's lock: writing a line
// may block (on a standard error nobody reads), and sessions and the owner
// must not wait for it. The tear-down waits for the call instead.
void Observe(ServerRun& run, const std::string& peer, const SessionReport& report) {
    SessionObserver observer;
    {
        std::lock_guard<std::mutex> lock(run.link->mutex);
        const ServerParam* param = run.link->param;
        if (param == nullptr || !param->observer) return;
        observer = param->observer;
        ++run.link->observing;
    }
    observer(peer, report);
    {
        std::lock_guard<std::mutex> lock(run.link->mutex);
        --run.link->observing;
    }
    run.link->observed.notify_all();
}

void EndSession(ServerRun& run, const std::string& peer, const SessionReport& report) {
    Observe(run, peer, report);
    std::lock_guard<std::mutex> lock(run.link->mutex);
    --run.sessionsInProgress;
}

void ReportRefusal(ServerRun& run, const std::string& peer, SessionOutcome why,
                   const std::string& detail = std::string()) {
    SessionReport refused;
    refused.outcome = why;
    refused.detail = detail;
    Observe(run, peer, refused);
}

// The observer hears of the session before the connection closes, so a
// client that has seen the end can count on it.
void ServeSession(ServerRun& run, int slot, WaitingLine::Connection& connection) {
    if (std::optional<SessionSettings> settings = BeginSession(run, slot, connection.acceptedAt)) {
        SessionReport report = RunSession(connection.socket.get(), *settings);
        report.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            WaitingLine::Clock::now() - connection.acceptedAt);
        EndSession(run, connection.peer, report);
    }
    platform::ShutdownBoth(connection.socket.get());
}

// Nothing is read from a refused peer: no session, no log, no tool. The
// observer hears of it before the connection closes.
bool RefuseUnlessAllowed(ServerRun& run, platform::Socket& connection, const std::string& peer,
                         const platform::IpAddress& peerAddress) {
    if (run.allowed.Allows(peerAddress)) return false;
    ReportRefusal(run, peer, SessionOutcome::kRefused);
    platform::ShutdownBoth(connection.get());
    return true;
}

// How many slots of the run no session holds; with the line's lock.
std::size_t FreeSlots(const ServerRun& run) {
    return static_cast<std::size_t>(
        std::count_if(run.slots.begin(), run.slots.end(),
                      [](const ServerRun::Slot& slot) { return !slot.busy; }));
}

// A slot's thread: the first waiting connection, one after another, until
// none waits or the run is stopped. A stopped run's slots take no more: the
// connections wait for the run that takes the socket over.
void ServeWaiting(ServerRun& run, int slot) {
    WaitingLine& line = *run.line;
    for (;;) {
        WaitingLine::Connection next;
        {
            std::lock_guard<std::mutex> lock(line.mutex());
            if (run.stop || line.size() == 0) {
                run.slots[static_cast<std::size_t>(slot - 1)].busy = false;
                line.changed().notify_all();
                return;
            }
            next = line.TakeFirst();
        }
        ServeSession(run, slot, next);
        const std::string address = next.address;
        // Closed before the address's count drops, so that a client that has
        // seen the end may connect again at once.
        next.socket = platform::Socket();
        std::lock_guard<std::mutex> lock(line.mutex());
        line.Release(address);
    }
}

// Starts a slot's thread on each free slot while connections wait for one,
// the lowest slots first so that the first folders hold the latest logs.
// Without a thread to spare the connections are served here, so that the
// clients still get their sessions.
void StartFreeSlots(const std::shared_ptr<ServerRun>& run) {
    std::vector<int> starting;
    {
        std::lock_guard<std::mutex> lock(run->line->mutex());
        if (run->stop) return;
        for (std::size_t k = 0; k < run->slots.size() && starting.size() < run->line->size(); ++k) {
            if (run->slots[k].busy) continue;
            run->slots[k].busy = true;
            starting.push_back(static_cast<int>(k) + 1);
        }
    }
    for (int slot : starting) {
        ServerRun::Slot& place = run->slots[static_cast<std::size_t>(slot - 1)];
        // The slot's last thread has freed it, so it is ending.
        if (place.thread.joinable()) place.thread.join();
        try {
            place.thread = std::thread([run, slot] { ServeWaiting(*run, slot); });
        } catch (const std::system_error&) {
            ServeWaiting(*run, slot);
        }
    }
}

// Puts an accepted connection in the line. While every slot is busy, one
// from an address that holds as many connections as it may is closed at
// once instead, unread, and the observer hears of it.
// A connection accepted as its socket closes goes with the socket.
void Admit(const std::shared_ptr<ServerRun>& run, WaitingLine::Connection connection) {
    int held = 0;
    {
        std::lock_guard<std::mutex> lock(run->line->mutex());
        held = run->line->HeldBy(connection.address);
        const bool slotFree = FreeSlots(*run) > run->line->size();
        if (slotFree || run->perAddressLimit <= 0 || held < run->perAddressLimit) {
            if (!run->line->Add(connection)) return;
            held = -1;
        }
    }
    if (held >= 0) {
        ReportRefusal(*run, connection.peer, SessionOutcome::kTooManyFromAddress,
                      "refused: every session busy and " + std::to_string(held) +
                          " connections from this address already (per-address limit)");
        platform::ShutdownBoth(connection.socket.get());
        return;
    }
    StartFreeSlots(run);
}

// Waits while the line is full, and at most as long as a wait for a
// connection, so that the loop still looks at its stop flag and its slots.
// False while the line stays full.
bool WaitForRoom(ServerRun& run) {
    std::unique_lock<std::mutex> lock(run.line->mutex());
    return run.line->changed().wait_for(lock, std::chrono::milliseconds(250), [&run] {
        return run.stop || !run.line->full();
    }) && !run.stop;
}

// The run ends only after its sessions: their threads use the run.
void JoinSessions(ServerRun& run) {
    for (ServerRun::Slot& slot : run.slots) {
        if (slot.thread.joinable()) slot.thread.join();
    }
}

int Failed(int result, platform::Status why, platform::Status* cause) {
    if (cause != nullptr) *cause = std::move(why);
    return result;
}

// The next connection for the run, or none when it has been stopped or
// accepting failed. Failures that do not come from a stop (for instance no
// descriptors left) are followed by a pause, or the loop would spin.
platform::Socket AcceptNext(ServerRun& run, std::string* peer, platform::IpAddress* peerAddress) {
    run.port->Wait();
    platform::Socket connection;
    {
        std::lock_guard<std::mutex> lock(run.port->mutex());
        if (run.stop) return connection;
        connection = run.port->Accept(peer, peerAddress);
    }
    if (connection) {
        platform::KeepConnectionAlive(connection.get());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return connection;
}

}  // namespace

platform::Socket AcceptConnection(platform::SocketHandle listening, std::string* peer,
                                  platform::IpAddress* peerAddress) {
    platform::Socket connection(platform::Accept(listening, peer, peerAddress));
    if (connection) platform::KeepConnectionAlive(connection.get());
    return connection;
}

bool AddressesToListenOn(const ServerParam& param, std::vector<platform::IpAddress>& addresses) {
    platform::IpAddress address;
    if (param.listenOnLoopback) {
        platform::ParseIpAddress("127.0.0.1", address);
        addresses.push_back(address);
        platform::ParseIpAddress("::1", address);
        if (platform::CanBind(address)) addresses.push_back(address);
        return true;
    }
    // The default, every IPv4 address, is the zero address.
    if (!param.listenAddress.empty() && !platform::ParseIpAddress(param.listenAddress, address)) {
        return false;
    }
    addresses.push_back(address);
    return true;
}

int ServerThreadProc(std::shared_ptr<ServerRun> run) {
    while (!run->stop) {
        // Connections a run before this one left in the line, and those
        // whose slots ended while this thread waited.
        StartFreeSlots(run);
        if (!WaitForRoom(*run)) continue;
        WaitingLine::Connection connection;
        platform::IpAddress peerAddress;
        connection.socket = AcceptNext(*run, &connection.peer, &peerAddress);
        if (!connection.socket) continue;
        connection.acceptedAt = WaitingLine::Clock::now();
        if (RefuseUnlessAllowed(*run, connection.socket, connection.peer, peerAddress)) continue;
        connection.address = platform::FormatIpAddress(peerAddress);
        Admit(run, std::move(connection));
    }
    JoinSessions(*run);
    int result = platform::NetworkCleanup();
    run->finished = true;
    return result;
}

int StartServer(ServerParam& param, platform::Status* cause) {
    using platform::Status;
    if (cause != nullptr) *cause = Status();
    if (param.toolPath == nullptr) {
        return Failed(kServerNoToolPath, Status::Failure("tool path", "not set"), cause);
    }
    if (param.workFolder == nullptr) {
        return Failed(kServerNoWorkFolder, Status::Failure("work folder", "not set"), cause);
    }
    JoinFinishedRuns(param.runs_);
    Status status = platform::StartNetworking();
    if (!status.ok()) return Failed(kServerNoNetwork, std::move(status), cause);
    // After the start of the networking library, which probing ::1 needs.
    std::vector<platform::IpAddress> addresses;
    if (!AddressesToListenOn(param, addresses)) {
        platform::NetworkCleanup();
        return Failed(kServerNoSocket,
                      Status::Failure("listen address", "\"" + param.listenAddress +
                                                            "\" is not an IPv4 or IPv6 address"),
                      cause);
    }

    const std::shared_ptr<ServerRun> previous = param.currentRun_;
    std::shared_ptr<ListeningPort> port;
    if (param.passed_ != nullptr) {
        port = param.passed_;
    } else if (previous != nullptr && previous->port->Serves(addresses, param.port)) {
        port = previous->port;
    } else {
        port = ListeningPort::Open(addresses, param.port, param.backlog, status);
        if (port == nullptr) {
            platform::NetworkCleanup();
            return Failed(kServerNoSocket, std::move(status), cause);
        }
    }
    const bool portIsNew = port != param.passed_ && (previous == nullptr || port != previous->port);
    // The connections accepted from a socket wait for whichever run serves it.
    std::shared_ptr<WaitingLine> line;
    if (previous != nullptr && previous->port == port) {
        line = previous->line;
    } else if (port == param.passed_) {
        if (param.passedLine_ == nullptr) param.passedLine_ = std::make_shared<WaitingLine>();
        line = param.passedLine_;
    } else {
        line = std::make_shared<WaitingLine>();
    }

    auto run = std::make_shared<ServerRun>(param.link_, port, line, param.allowed,
                                           param.sessionLimit, param.perAddressLimit);
    status = StartThread(run);
    if (!status.ok()) {
        // Listening without anybody to accept would look like a server that
        // hangs; the previous run goes on as it was.
        if (portIsNew) port->Close();
        platform::NetworkCleanup();
        return Failed(kServerNoSocket, std::move(status), cause);
    }
    // Only now that the new run accepts is the previous one stopped, and its
    // socket let go when the new run listens elsewhere.
    if (previous != nullptr) {
        previous->Stop();
        if (previous->port != port) {
            previous->port->Close();
            previous->line->Close();
        }
    }
    param.currentRun_ = run;
    param.runs_.push_back(std::move(run));
    return kServerStarted;
}

void StopServer(ServerParam& param, std::chrono::milliseconds pause) {
    if (param.currentRun_ != nullptr) {
        param.currentRun_->Stop();
        if (param.currentRun_->port != param.passed_) {
            param.currentRun_->port->Close();
            param.currentRun_->line->Close();
        }
        param.currentRun_.reset();
    }
    std::this_thread::sleep_for(pause);
}

void ListenOnPassedSocket(ServerParam& param, platform::SocketHandle socket) {
    ListenOnPassedSockets(param, {socket});
}

void ListenOnPassedSockets(ServerParam& param, const std::vector<platform::SocketHandle>& sockets) {
    std::vector<platform::IpAddress> addresses(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        int port = 0;
        platform::LocalAddress(sockets[i], addresses[i], port);
    }
    param.passed_ = std::make_shared<ListeningPort>(sockets, addresses, true);
}

int BoundPort(const ServerParam& param) {
    return param.currentRun_ != nullptr ? param.currentRun_->port->boundPort() : 0;
}

std::vector<platform::IpAddress> BoundAddresses(const ServerParam& param) {
    if (param.currentRun_ == nullptr) return {};
    return param.currentRun_->port->boundAddresses();
}

std::string BoundAddress(const ServerParam& param) {
    std::string text;
    for (const platform::IpAddress& address : BoundAddresses(param)) {
        text += (text.empty() ? "" : " and ") + platform::FormatIpAddress(address);
    }
    return text;
}

int SessionsInProgress(const ServerParam& param) {
    int sessions = 0;
    for (const std::shared_ptr<ServerRun>& run : param.runs_) sessions += run->sessionsInProgress;
    return sessions;
}

ServerParam::~ServerParam() {
    {
        std::unique_lock<std::mutex> lock(link_->mutex);
        link_->param = nullptr;
        link_->observed.wait(lock, [this] { return link_->observing == 0; });
    }
    for (const std::shared_ptr<ServerRun>& run : runs_) {
        run->Stop();
        run->port->Close();
        run->line->Close();
    }
    if (passed_ != nullptr) passed_->Close();
    if (passedLine_ != nullptr) passedLine_->Close();
    // No session starts any more. A thread in a session may wait without
    // limit for its client or the tool; it is left to finish on its own.
    for (const std::shared_ptr<ServerRun>& run : runs_) {
        if (run->sessionsInProgress > 0) {
            run->thread.detach();
        } else {
            run->thread.join();
        }
    }
}

}  // namespace quarnelle
