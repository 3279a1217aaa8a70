#include "server/listener.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "server/session.h"

namespace quarnelle {

// What belongs to one run. The run's thread keeps it alive, so it may
// outlive both StopServer and the record.
struct ServerRun {
    ServerRun(std::shared_ptr<ServerLink> link, platform::SocketHandle socket, int port,
              AddressFilter allowed)
        : link(std::move(link)),
          openedAs(socket),
          boundPort(port),
          allowed(std::move(allowed)),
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
    }

    const std::shared_ptr<ServerLink> link;
    const platform::SocketHandle openedAs;
    const int boundPort;
    // A copy, so that the thread never reads the record for it.
    const AddressFilter allowed;
    std::atomic<bool> stop{false};
    std::atomic<platform::SocketHandle> listening;
    std::atomic<bool> inSession{false};  // changed only while holding link->mutex
    std::atomic<bool> finished{false};   // the thread will never accept again
    std::thread thread;                  // the owner's thread only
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
std::optional<SessionSettings> BeginSession(ServerRun& run) {
    std::lock_guard<std::mutex> lock(run.link->mutex);
    const ServerParam* param = run.link->param;
    if (param == nullptr || param->toolPath == nullptr || param->workFolder == nullptr) {
        return std::nullopt;
    }
    run.inSession = true;
    return SessionSettings{*param->toolPath, *param->workFolder, param->versionNumber,
                           param->idleTimeoutMilliseconds};
}

void EndSession(ServerRun& run, const std::string& peer, SessionOutcome outcome) {
    std::lock_guard<std::mutex> lock(run.link->mutex);
    const ServerParam* param = run.link->param;
    if (param != nullptr && param->observer) param->observer(peer, outcome);
    run.inSession = false;
}

void ReportRefusal(ServerRun& run, const std::string& peer) {
    std::lock_guard<std::mutex> lock(run.link->mutex);
    const ServerParam* param = run.link->param;
    if (param != nullptr && param->observer) param->observer(peer, SessionOutcome::kRefused);
}

// The observer hears of the session, or of the refusal, before the
// connection closes, so a client that has seen the end can count on it.
void ServeConnection(ServerRun& run, platform::Socket connection, const std::string& peer,
                     const platform::IpAddress& peerAddress) {
    if (!run.allowed.Allows(peerAddress)) {
        // Nothing is read from a refused peer: no session, no log, no tool.
        ReportRefusal(run, peer);
    } else if (std::optional<SessionSettings> settings = BeginSession(run)) {
        platform::KeepConnectionAlive(connection.get());
        SessionOutcome outcome = RunSession(connection.get(), *settings);
        EndSession(run, peer, outcome);
    }
    platform::ShutdownBoth(connection.get());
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

int ServerThreadProc(std::shared_ptr<ServerRun> run) {
    while (!run->stop) {
        std::string peer;
        platform::IpAddress peerAddress;
        platform::Socket connection(platform::Accept(run->listening.load(), &peer, &peerAddress));
        if (!connection) {
            // A closed listening socket wakes accept with an error that differs
            // between systems (and under Wine); any failure means: look at the flag.
            PauseAfterFailedAccept(*run);
            continue;
        }
        ServeConnection(*run, std::move(connection), peer, peerAddress);
    }
    run->CloseListening();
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
    auto run =
        std::make_shared<ServerRun>(param.link_, listening.release(), boundPort, param.allowed);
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

ServerParam::~ServerParam() {
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->param = nullptr;
    }
    for (const std::shared_ptr<ServerRun>& run : runs_) run->Stop();
    // No session starts any more. A thread in a session may wait without
    // limit for its client or the tool; it is left to finish on its own.
    for (const std::shared_ptr<ServerRun>& run : runs_) {
        if (run->inSession) {
            run->thread.detach();
        } else {
            run->thread.join();
        }
    }
}

}  // namespace quarnelle
