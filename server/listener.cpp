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

namespace quarnelle {

// What belongs to one run. The run's thread keeps it alive, so it may
// outlive both StopServer and the record.
struct ServerRun {
    ServerRun(std::shared_ptr<ServerLink> link, std::shared_ptr<ListeningPort> port,
              AddressFilter allowed, int sessionLimit)
        : link(std::move(link)),
          port(std::move(port)),
          allowed(std::move(allowed)),
          slots(static_cast<std::size_t>(std::clamp(sessionLimit, 1, kHighestSessionLimit))) {}

    // Under the port's lock, so that the run never accepts once this has
    // returned, even on a socket a later run goes on listening on.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(port->mutex());
            stop = true;
        }
        // Taking the lock once orders the flag before the wake-up, so a
        // thread that waits for a free slot cannot miss it.
        { std::lock_guard<std::mutex> lock(slotMutex); }
        slotFreed.notify_all();
    }

    // One slot of a run that serves several sessions at once. Its `thread`
    // belongs to the run's thread, which starts and joins it; `busy` is set
    // by the run's thread and cleared by the session's, under `slotMutex`.
    struct Slot {
        bool busy = false;
        std::thread thread;
    };

    const std::shared_ptr<ServerLink> link;
    // Shared with the runs before and after this one while they keep the
    // address and port; closed by the owner once no current run listens on it.
    const std::shared_ptr<ListeningPort> port;
    // A copy, so that the thread never reads the record for it.
    const AddressFilter allowed;
    std::vector<Slot> slots;  // as many as the run serves sessions at once
    std::mutex slotMutex;
    std::condition_variable slotFreed;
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
std::optional<SessionSettings> BeginSession(ServerRun& run, int slot) {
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

void ReportRefusal(ServerRun& run, const std::string& peer) {
    SessionReport refused;
    refused.outcome = SessionOutcome::kRefused;
    Observe(run, peer, refused);
}

// The observer hears of the session before the connection closes, so a
// client that has seen the end can count on it.
void ServeSession(ServerRun& run, int slot, platform::Socket connection, const std::string& peer) {
    if (std::optional<SessionSettings> settings = BeginSession(run, slot)) {
        const auto start = std::chrono::steady_clock::now();
        SessionReport report = RunSession(connection.get(), *settings);
        report.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EndSession(run, peer, report);
    }
    platform::ShutdownBoth(connection.get());
}

// Nothing is read from a refused peer: no session, no log, no tool. The
// observer hears of it before the connection closes.
bool RefuseUnlessAllowed(ServerRun& run, platform::Socket& connection, const std::string& peer,
                         const platform::IpAddress& peerAddress) {
    if (run.allowed.Allows(peerAddress)) return false;
    ReportRefusal(run, peer);
    platform::ShutdownBoth(connection.get());
    return true;
}

// The number of a slot free for the next session, the lowest first so that
// the first folders hold the latest logs; 0 once the run is stopped. While
// every slot is busy nothing is accepted: clients wait in the backlog, as
// they do for a server of one session.
int WaitForFreeSlot(ServerRun& run) {
    std::unique_lock<std::mutex> lock(run.slotMutex);
    auto free = run.slots.end();
    run.slotFreed.wait(lock, [&run, &free] {
        free = std::find_if(run.slots.begin(), run.slots.end(),
                            [](const ServerRun::Slot& slot) { return !slot.busy; });
        return run.stop || free != run.slots.end();
    });
    if (run.stop) return 0;
    return static_cast<int>(free - run.slots.begin()) + 1;
}

void FreeSlot(ServerRun& run, int slot) {
    {
        std::lock_guard<std::mutex> lock(run.slotMutex);
        run.slots[static_cast<std::size_t>(slot - 1)].busy = false;
    }
    run.slotFreed.notify_all();
}

// Serves the connection on a thread of its own in `slot`. Without a thread
// to spare it is served here, so the client still gets its session.
void StartSessionInSlot(const std::shared_ptr<ServerRun>& run, int slot,
                        platform::Socket connection, const std::string& peer) {
    ServerRun::Slot& place = run->slots[static_cast<std::size_t>(slot - 1)];
    // The slot's last session has freed it, so its thread is ending.
    if (place.thread.joinable()) place.thread.join();
    {
        std::lock_guard<std::mutex> lock(run->slotMutex);
        place.busy = true;
    }
    // The handle travels bare, so that it is still this thread's to serve
    // when no thread could be started.
    auto serve = [run, slot, peer](platform::SocketHandle accepted) {
        ServeSession(*run, slot, platform::Socket(accepted), peer);
        FreeSlot(*run, slot);
    };
    const platform::SocketHandle handle = connection.release();
    try {
        place.thread = std::thread(serve, handle);
    } catch (const std::system_error&) {
        serve(handle);
    }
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
    const bool oneAtATime = run->slots.size() == 1;
    while (!run->stop) {
        const int slot = oneAtATime ? 1 : WaitForFreeSlot(*run);
        if (slot == 0) break;
        std::string peer;
        platform::IpAddress peerAddress;
        platform::Socket connection = AcceptNext(*run, &peer, &peerAddress);
        if (!connection) continue;
        if (RefuseUnlessAllowed(*run, connection, peer, peerAddress)) continue;
        if (oneAtATime) {
            ServeSession(*run, slot, std::move(connection), peer);
        } else {
            StartSessionInSlot(run, slot, std::move(connection), peer);
        }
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

    auto run = std::make_shared<ServerRun>(param.link_, port, param.allowed, param.sessionLimit);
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
        if (previous->port != port) previous->port->Close();
    }
    param.currentRun_ = run;
    param.runs_.push_back(std::move(run));
    return kServerStarted;
}

void StopServer(ServerParam& param, std::chrono::milliseconds pause) {
    if (param.currentRun_ != nullptr) {
        param.currentRun_->Stop();
        if (param.currentRun_->port != param.passed_) param.currentRun_->port->Close();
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
    }
    if (passed_ != nullptr) passed_->Close();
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
