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
#include "server/session.h"
#include "server/session_slots.h"

namespace quarnelle {

// What belongs to one run. The run's thread keeps it alive, so it may
// outlive both StopServer and the record.
struct ServerRun {
    ServerRun(std::shared_ptr<ServerLink> link, platform::SocketHandle socket, int port,
              AddressFilter allowed, int sessionLimit)
        : link(std::move(link)),
          openedAs(socket),
          boundPort(port),
          allowed(std::move(allowed)),
          slots(static_cast<std::size_t>(std::clamp(sessionLimit, 1, kHighestSessionLimit))),
          listening(socket) {}

    // Whoever comes first (StopServer, the tear-down or the thread at its
    // end) shuts the socket down and closes it; nobody closes it twice.
    void CloseListening() {
        platform::SocketHandle socket = listening.exchange(platform::kInvalidSocket);
        if (socket == platform::kInvalidSocket) return;
        platform::ShutdownBoth(socket);
        platform::CloseSocket(socket);
    }

    void Stop() {
        stop = true;
        CloseListening();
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
    const platform::SocketHandle openedAs;
    const int boundPort;
    // A copy, so that the thread never reads the record for it.
    const AddressFilter allowed;
    std::vector<Slot> slots;  // as many as the run serves sessions at once
    std::mutex slotMutex;
    std::condition_variable slotFreed;
    std::atomic<bool> stop{false};
    std::atomic<platform::SocketHandle> listening;
    std::atomic<int> sessionsInProgress{0};  // changed only while holding link->mutex
    std::atomic<bool> finished{false};       // the thread will never accept again
    std::thread thread;                      // the owner's thread only
};

namespace {

// A thread may have read its socket handle just before StopServer closed it
// and call accept only afterwards. Were the new run's socket to get the same
// number, that thread would accept on it. So a number that a thread still
// running might use is kept open until another one has been obtained.
platform::Status OpenUnusedSocket(const std::vector<std::shared_ptr<ServerRun>>& runs,
                                  const platform::IpAddress& address, platform::Socket& socket) {
    auto inUse = [&runs](platform::SocketHandle handle) {
        return std::any_of(runs.begin(), runs.end(),
                           [handle](const std::shared_ptr<ServerRun>& run) {
                               return !run->finished && run->openedAs == handle;
                           });
    };
    std::vector<platform::Socket> held;
    platform::Status opened = socket.Open(address);
    while (opened.ok() && inUse(socket.get())) {
        held.push_back(std::move(socket));
        opened = socket.Open(address);
    }
    return opened;
}

// A socket listening on `address` and `port` in `listening`; on failure
// `listening` is empty and nothing else is left open.
platform::Status OpenListeningSocket(const std::vector<std::shared_ptr<ServerRun>>& runs,
                                     const platform::IpAddress& address, int port,
                                     platform::Socket& listening) {
    platform::Socket socket;
    platform::Status status = OpenUnusedSocket(runs, address, socket);
    if (!status.ok()) return status;
    // Without this a restart right after a session could find the port still
    // reserved by the connections just closed. Binding without it still
    // works, so its failure is not one of the start's.
    socket.PrepareForListening();
    status = socket.Bind(address, port);
    if (status.ok()) status = socket.Listen(kListenBacklog);
    if (status.ok()) listening = std::move(socket);
    return status;
}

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

// Failures that do not come from a stop (for instance no descriptors left)
// would otherwise make the loop spin.
void PauseAfterFailedAccept(const ServerRun& run) {
    if (run.listening.load() != platform::kInvalidSocket) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

platform::Socket AcceptConnection(platform::SocketHandle listening, std::string* peer,
                                  platform::IpAddress* peerAddress) {
    platform::Socket connection(platform::Accept(listening, peer, peerAddress));
    if (connection) platform::KeepConnectionAlive(connection.get());
    return connection;
}

int ServerThreadProc(std::shared_ptr<ServerRun> run) {
    const bool oneAtATime = run->slots.size() == 1;
    while (!run->stop) {
        const int slot = oneAtATime ? 1 : WaitForFreeSlot(*run);
        if (slot == 0) break;
        std::string peer;
        platform::IpAddress peerAddress;
        platform::Socket connection = AcceptConnection(run->listening.load(), &peer, &peerAddress);
        if (!connection) {
            // A closed listening socket wakes accept with an error that differs
            // between systems (and under Wine); any failure means: look at the flag.
            PauseAfterFailedAccept(*run);
            continue;
        }
        if (RefuseUnlessAllowed(*run, connection, peer, peerAddress)) continue;
        if (oneAtATime) {
            ServeSession(*run, slot, std::move(connection), peer);
        } else {
            StartSessionInSlot(run, slot, std::move(connection), peer);
        }
    }
    run->CloseListening();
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
    // The default, every IPv4 address, is the zero address.
    platform::IpAddress address;
    if (!param.listenAddress.empty() && !platform::ParseIpAddress(param.listenAddress, address)) {
        return Failed(kServerNoSocket,
                      Status::Failure("listen address", "\"" + param.listenAddress +
                                                            "\" is not an IPv4 or IPv6 address"),
                      cause);
    }
    JoinFinishedRuns(param.runs_);
    Status status = platform::StartNetworking();
    if (!status.ok()) return Failed(kServerNoNetwork, std::move(status), cause);

    platform::Socket listening;
    status = OpenListeningSocket(param.runs_, address, param.port, listening);
    if (!status.ok()) {
        platform::NetworkCleanup();
        return Failed(kServerNoSocket, std::move(status), cause);
    }

    const int boundPort = platform::LocalPort(listening.get());
    auto run = std::make_shared<ServerRun>(param.link_, listening.release(), boundPort,
                                           param.allowed, param.sessionLimit);
    status = StartThread(run);
    if (!status.ok()) {
        // Listening without anybody to accept would look like a server that hangs.
        run->CloseListening();
        platform::NetworkCleanup();
        return Failed(kServerNoSocket, std::move(status), cause);
    }
    param.currentRun_ = run;
    param.runs_.push_back(std::move(run));
    return kServerStarted;
}

void StopServer(ServerParam& param, std::chrono::milliseconds pause) {
    if (param.currentRun_ != nullptr) {
        param.currentRun_->Stop();
        param.currentRun_.reset();
    }
    std::this_thread::sleep_for(pause);
}

int BoundPort(const ServerParam& param) {
    return param.currentRun_ != nullptr ? param.currentRun_->boundPort : 0;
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
    for (const std::shared_ptr<ServerRun>& run : runs_) run->Stop();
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
