#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/address_filter.h"

namespace quarnelle::platform {
class Status;
}  // namespace quarnelle::platform

namespace quarnelle {

// One silent client must not hold the server for ever.
constexpr int kDefaultIdleTimeoutMilliseconds = 120 * 1000;

// How a session ended, as told to the observer.
enum class SessionOutcome {
    kEndedByClient,           // "MOGUL_END" before any job was run
    kClientLeft,              // the connection closed or failed while a request was awaited
    kJobDone,                 // the tool ran and its result was sent
    kNothingToRun,            // no instruction or CIF lines, or an input file could not be made
    kToolNotStarted,          // the tool could not be started
    kNoOutput,                // the tool left no result file
    kClientLeftDuringResult,  // the tool ran, but the client left before the result's end
    kWorkFolderUnusable,      // the work folder was missing and could not be made, or was
                              // not safe to use: nothing was run
    kRefused,                 // no session: the peer's address is not allowed; closed unread
    kInstructionsRefused,     // an instruction line would take the tool outside its job:
                              // nothing was run
    kToolCrashed,             // the tool died of a signal or an exception: result dropped
    kToolTimedOut,            // the tool ran past its time limit and was stopped
    kToolStopped,             // the tool was stopped because the server stops
    kResultUnreadable,        // the result could not be read to its end; the stream
                              // ended without its end mark
};

// A short English phrase for logs of the headless server.
const char* DescribeOutcome(SessionOutcome outcome);

// Called on a server thread after each session, and for each peer refused
// before one, with the peer's address as "a.b.c.d:port" or "[v6]:port" and,
// where the outcome alone does not say it all, one line of detail ("tool
// ended by signal 6 (Aborted): result dropped"), otherwise empty. It runs
// while the record's lock is held, so it must not wait for the thread that
// owns the record.
using SessionObserver = std::function<void(const std::string& peerAddress, SessionOutcome outcome,
                                           const std::string& detail)>;

struct ServerParam;
struct ServerRun;

// The part of the record that server threads hold on to. It outlives the
// record: a thread still in a session when the record is torn down finds
// `param` null and touches nothing of the record any more.
struct ServerLink {
    std::mutex mutex;
    ServerParam* param = nullptr;  // guarded by `mutex`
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
    // waits for a request or an acknowledgement, ends as if the client had
    // left; 0 means no limit.
    int idleTimeoutMilliseconds = kDefaultIdleTimeoutMilliseconds;
    // A tool that runs longer is stopped, with everything it started, and
    // its job fails; 0 means no limit.
    int toolTimeoutSeconds = 0;
    // Whether a job whose instructions name a file or folder for the tool,
    // or open its window, is refused (protocol/instruction_guard.h).
    bool guardInstructions = true;
    // Set by the console server only; the Windows program keeps the defaults.
    // These are read by StartServer only, so a change takes effect at the
    // next start. `listenAddress` is an IPv4 or IPv6 address as
    // platform::ParseIpAddress reads it; empty means every IPv4 address.
    // `allowed` is copied into the run, whose thread closes the connections
    // of other peers before any session begins.
    std::string listenAddress;
    AddressFilter allowed;
    // How many sessions a run serves at once, from 1 to kHighestSessionLimit
    // (server/session_slots.h); each has a work folder of its own
    // (SlotWorkFolder).
    int sessionLimit = 1;

    std::unique_lock<std::mutex> LockFields() { return std::unique_lock<std::mutex>(link_->mutex); }

  private:
    friend int StartServer(ServerParam& param, platform::Status* cause);
    friend void StopServer(ServerParam& param, std::chrono::milliseconds pause);
    friend int BoundPort(const ServerParam& param);
    friend int SessionsInProgress(const ServerParam& param);

    std::shared_ptr<ServerLink> link_;
    // The run the last successful StartServer began, until StopServer.
    std::shared_ptr<ServerRun> currentRun_;
    // Every run whose thread has not been joined yet, the current one included.
    std::vector<std::shared_ptr<ServerRun>> runs_;
};

}  // namespace quarnelle
