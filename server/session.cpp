#include "server/session.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/frame.h"
#include "protocol/frame_io.h"
#include "server/mogul_job.h"
#include "server/session_log.h"

namespace quarnelle {

namespace {

// Held from the creation of a session's job to its destruction: jobs in
// one folder share its file names, and a session of a restarted server may
// begin in a folder where one of the previous run is still going. Sessions
// in different folders go on side by side.
std::mutex& WorkFolderMutex(const std::string& folder) {
    static std::mutex registryMutex;
    // Never destroyed: a session left to finish on its own at the process's
    // exit may still hold one of them.
    static auto* mutexes = new std::map<std::string, std::unique_ptr<std::mutex>>();
    std::lock_guard<std::mutex> lock(registryMutex);
    std::unique_ptr<std::mutex>& mutex = (*mutexes)[folder];
    if (mutex == nullptr) mutex = std::make_unique<std::mutex>();
    return *mutex;
}

using Clock = std::chrono::steady_clock;

// How much earlier than this clock a system's wait limit may end.
constexpr std::chrono::milliseconds kTimerSlack{100};

class Session {
  public:
    Session(platform::SocketHandle connection, const SessionSettings& settings, CMogul& job)
        : connection_(connection),
          versionNumber_(settings.versionNumber),
          idleMilliseconds_(settings.idleTimeoutMilliseconds),
          waitMilliseconds_(settings.idleTimeoutMilliseconds),
          uploadSeconds_(settings.uploadTimeoutSeconds),
          resultSeconds_(settings.resultTimeoutSeconds),
          job_(job) {
        if (uploadSeconds_ > 0) {
            const Clock::time_point accepted =
                settings.acceptedAt == Clock::time_point{} ? Clock::now() : settings.acceptedAt;
            phase_ = Phase::kUpload;
            deadline_ = accepted + std::chrono::seconds(uploadSeconds_);
        }
    }

    // The receive loop: one request after another until one ends the session.
    SessionOutcome Run() {
        for (;;) {
            if (!LimitWaitToDeadline()) return UploadTooLong();
            Frame frame;
            const Transfer received = ReceiveMessage(connection_, &frame);
            if (received != Transfer::kDone) {
                if (ReachedDeadline(received)) return UploadTooLong();
                return ClientLeft();
            }
            if (std::optional<SessionOutcome> end = Handle(TextOf(frame))) return *end;
        }
    }

    // Why the session ended, where its outcome does not say it all.
    const std::string& Detail() const { return detail_; }

  private:
    // The deadline in force: everything up to "MOGUL_EXECUTE" must arrive by
    // the upload deadline, counted from the accept; the result must be taken
    // by the result deadline, which each frame sent moves on a little.
    enum class Phase { kNone, kUpload, kResult };

    // A receive may not wait past the deadline, nor, for the result, a send.
    // The limit is set again only as the deadline comes nearer than the idle
    // limit (a system call per frame would cost more than storing the line),
    // or moves away from a limit set for it. False once the deadline passed.
    bool LimitWaitToDeadline() {
        if (phase_ == Phase::kNone) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return false;
        const bool idleIsNearer = idleMilliseconds_ > 0 && idleMilliseconds_ <= left;
        const int wanted = idleIsNearer ? idleMilliseconds_ : static_cast<int>(left);
        const bool nearer = waitMilliseconds_ == 0 || wanted < waitMilliseconds_;
        const bool movedAway = phase_ == Phase::kResult && waitMilliseconds_ != idleMilliseconds_ &&
                               wanted > waitMilliseconds_;
        if (nearer || movedAway) SetWaitLimit(wanted);
        return true;
    }

    void SetWaitLimit(int milliseconds) {
        waitMilliseconds_ = milliseconds;
        platform::SetReceiveTimeout(connection_, milliseconds);
        if (phase_ == Phase::kResult) platform::SetSendTimeout(connection_, milliseconds);
    }

    // A wait that ran out its time while that time was the deadline's has
    // reached the deadline, even where the system's timer ends it a little
    // before this clock does (Windows counts in its own ticks). The limit is
    // the deadline's whenever it is not the idle limit.
    bool ReachedDeadline(Transfer failed) const {
        if (phase_ == Phase::kNone) return false;
        if (failed == Transfer::kTimedOut && waitMilliseconds_ != idleMilliseconds_) return true;
        return Clock::now() >= deadline_;
    }

    // The result's deadline starts once the tool has ended. Without one,
    // the acknowledgements are waited for with the idle limit.
    void StartResultPhase() {
        if (resultSeconds_ <= 0) {
            phase_ = Phase::kNone;
            if (waitMilliseconds_ != idleMilliseconds_) {
                waitMilliseconds_ = idleMilliseconds_;
                platform::SetReceiveTimeout(connection_, waitMilliseconds_);
            }
            return;
        }
        phase_ = Phase::kResult;
        deadline_ = Clock::now() + std::chrono::seconds(resultSeconds_);
        // The upload's limit may be nearer than the result's will be.
        waitMilliseconds_ = -1;
    }

    SessionOutcome UploadTooLong() {
        LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
        detail_ = "job not sent within " + std::to_string(uploadSeconds_) +
                  " s (upload deadline): connection closed";
        return SessionOutcome::kUploadTooLong;
    }

    SessionOutcome ClientLeft() {
        LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
        return SessionOutcome::kClientLeft;
    }

    // A keyword acts as a keyword in every mode; anything else is a data
    // line. A keyword is logged as its constant, which holds the same bytes
    // as the text received.
    std::optional<SessionOutcome> Handle(std::string_view text) {
        switch (KeywordOf(text)) {
            case Keyword::kVersion:
                LogRequest(kLogVersion, kKeywordVersion);
                return SendVersion();
            case Keyword::kInsStart:
                return SwitchMode(kLogInsStart, kKeywordInsStart, &insMode_, true);
            case Keyword::kInsEnd:
                return SwitchMode(kLogInsEnd, kKeywordInsEnd, &insMode_, false);
            case Keyword::kCifStart:
                return SwitchMode(kLogCifStart, kKeywordCifStart, &cifMode_, true);
            case Keyword::kCifEnd:
                return SwitchMode(kLogCifEnd, kKeywordCifEnd, &cifMode_, false);
            case Keyword::kExecute:
                LogEvent(job_.Log(), kLogExecute, kKeywordExecute);
                return ExecuteJob();
            case Keyword::kEnd:
                LogEvent(job_.Log(), kLogEnd, kKeywordEnd);
                return SessionOutcome::kEndedByClient;
            case Keyword::kNone:
                return StoreDataLine(text);
        }
        return std::nullopt;
    }

    // A client that does not read its replies fills the socket's buffers, and
    // a send then fails at the idle limit: it is taken to have left.
    std::optional<SessionOutcome> Reply(const char* text) {
        if (Send(text)) return std::nullopt;
        return ClientLeft();
    }

    // The number in decimal, as "%d" writes it, formatted on the stack.
    std::optional<SessionOutcome> SendVersion() {
        char reply[16];
        char* end = std::to_chars(reply, reply + sizeof reply - 1, versionNumber_).ptr;
        *end = '\0';
        LogRequest(kLogVersion, reply);
        return Reply(reply);
    }

    // Requests that may come any number of times count towards the job's
    // size as they are logged, and a job past its limit logs no more of them.
    void LogRequest(int code, const char* text) {
        if (!job_.PastSizeLimit()) LogEvent(job_.Log(), code, text);
        job_.CountLoggedRequest(kLogCodeWidth + std::strlen(text) + 1);
    }

    std::optional<SessionOutcome> SwitchMode(int code, const char* keyword, bool* mode, bool on) {
        LogRequest(code, keyword);
        *mode = on;
        return Reply(kReplyOk);
    }

    // With both modes set the line is an instruction line. Outside both modes
    // it is dropped unanswered. The lines of a job past its size limit are
    // answered but neither stored nor logged, so that the log stays bounded
    // too.
    std::optional<SessionOutcome> StoreDataLine(std::string_view text) {
        if (!insMode_ && !cifMode_) return std::nullopt;
        const bool logged = !job_.PastSizeLimit();
        // The log wants the text with a terminator, which a full frame lacks.
        if (logged) line_.assign(text);
        if (insMode_) {
            if (logged) LogData(job_.Log(), kLogInsLine, line_.c_str());
            job_.AddInsLine(text);
        } else {
            if (logged) LogData(job_.Log(), kLogCifLine, line_.c_str());
            job_.AddCifLine(text);
        }
        return Reply(kReplyOk);
    }

    SessionOutcome ExecuteJob() {
        const int executed = job_.Execute();
        StartResultPhase();
        switch (executed) {
            case CMogul::kDone:
                LogEvent(job_.Log(), kLogSuccess, kReplySuccess);
                if (!LimitWaitToDeadline()) return ResultTooSlow();
                if (!Send(kReplySuccess)) return ResultSendFailed();
                return StreamResult();
            case CMogul::kNoOutput:
                ReportFailure(kReplyOutputFailed);
                return OutcomeOfToolEnd(job_.LastRun().end);
            case CMogul::kNothingRun:
                // Nothing was run, so the client must not take it for a success.
                ReportFailure(kReplyLaunchFailed);
                if (job_.InstructionsRefused()) return SessionOutcome::kInstructionsRefused;
                if (job_.JobTooLarge()) return SessionOutcome::kJobTooLarge;
                if (!job_.WorkFolderReady()) return SessionOutcome::kWorkFolderUnusable;
                return job_.InputsNotWritten() ? SessionOutcome::kJobNotWritten
                                               : SessionOutcome::kNothingToRun;
            default:
                ReportFailure(kReplyLaunchFailed);
                return SessionOutcome::kToolNotStarted;
        }
    }

    static SessionOutcome OutcomeOfToolEnd(platform::ToolEnd end) {
        switch (end) {
            case platform::ToolEnd::kCrashed:
                return SessionOutcome::kToolCrashed;
            case platform::ToolEnd::kTimedOut:
                return SessionOutcome::kToolTimedOut;
            case platform::ToolEnd::kStopped:
                return SessionOutcome::kToolStopped;
            default:
                return SessionOutcome::kNoOutput;
        }
    }

    void ReportFailure(const char* reply) {
        LogEvent(job_.Log(), kLogFailure, reply);
        Send(reply);
    }

    // Each piece is logged whole; on the wire a piece longer than a frame
    // takes several, each acknowledged like a piece of its own. A client that
    // is gone, or silent past the idle limit, ends the stream: what is left
    // of the result would reach nobody. So does one that takes longer than
    // the result deadline, which each frame moves on by its allowance.
    SessionOutcome StreamResult() {
        if (std::optional<SessionOutcome> end = AwaitAcknowledgement()) return *end;
        std::string piece;
        while (job_.NextResultPiece(piece)) {
            LogData(job_.Log(), kLogResultLine, piece.c_str());
            const std::string_view text = TextBeforeZero(piece);
            for (std::size_t i = 0, count = FrameCount(text); i < count; ++i) {
                if (!LimitWaitToDeadline()) return ResultTooSlow();
                if (SendFrame(connection_, FrameOf(FramePart(text, i))) != Transfer::kDone) {
                    return ResultSendFailed();
                }
                deadline_ += std::chrono::milliseconds(kResultMillisecondsPerFrame);
                ++framesSent_;
                if (std::optional<SessionOutcome> end = AwaitAcknowledgement()) return *end;
            }
        }
        // The success has been sent; without the end the client knows that
        // what it got is not the whole result.
        if (!job_.ResultReadToEnd()) {
            LogEvent(job_.Log(), kLogFailure, kReplyOutputFailed);
            return SessionOutcome::kResultUnreadable;
        }
        if (!LimitWaitToDeadline()) return ResultTooSlow();
        if (!Send(kReplyEnd)) return ResultSendFailed();
        LogEvent(job_.Log(), kLogResultEnd, kReplyEnd);
        return SessionOutcome::kJobDone;
    }

    SessionOutcome ClientLeftDuringResult() {
        LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
        return SessionOutcome::kClientLeftDuringResult;
    }

    // A send says only that it failed, not whether its time ran out, so the
    // clock judges, allowing for a system timer that ends a little early: a
    // client that resets the connection has left, not been too slow.
    SessionOutcome ResultSendFailed() {
        if (phase_ == Phase::kResult && Clock::now() + kTimerSlack >= deadline_) {
            return ResultTooSlow();
        }
        return ClientLeftDuringResult();
    }

    SessionOutcome ResultTooSlow() {
        LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
        const auto allowed = std::chrono::seconds(resultSeconds_) +
                             std::chrono::milliseconds(kResultMillisecondsPerFrame) * framesSent_;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      std::chrono::duration<double>(allowed).count());
        detail_ = std::string("result not taken within ") + seconds + " s (result deadline, " +
                  std::to_string(framesSent_) + " frames sent): connection closed";
        return SessionOutcome::kResultTooSlow;
    }

    // Any frame acknowledges; its content does not matter. A client that
    // has only closed its sending side may still be reading, so an orderly
    // close is let pass: were the client gone altogether, the next send
    // fails. An error, the idle limit or the deadline ends the wait for good.
    std::optional<SessionOutcome> AwaitAcknowledgement() {
        if (!LimitWaitToDeadline()) return ResultTooSlow();
        Frame frame;
        const Transfer received = ReceiveMessage(connection_, &frame);
        if (received == Transfer::kDone || received == Transfer::kClosed) return std::nullopt;
        if (ReachedDeadline(received)) return ResultTooSlow();
        return ClientLeftDuringResult();
    }

    bool Send(const char* text) { return SendText(connection_, text) == Transfer::kDone; }

    platform::SocketHandle connection_;
    int versionNumber_;
    int idleMilliseconds_;
    // The wait limit set on the connection now; 0: none, -1: to be set.
    int waitMilliseconds_;
    int uploadSeconds_;
    int resultSeconds_;
    Phase phase_ = Phase::kNone;
    Clock::time_point deadline_;  // of the phase, when it has one
    long long framesSent_ = 0;
    std::string detail_;
    CMogul& job_;
    bool insMode_ = false;
    bool cifMode_ = false;
    std::string line_;  // reused for every data line
};

}  // namespace

SessionReport RunSession(platform::SocketHandle connection, const SessionSettings& settings) {
    std::lock_guard<std::mutex> workFolder(WorkFolderMutex(settings.workFolder));
    // A receive that runs out of time fails like one from a client that has
    // gone, so a silent client ends its session as a vanished one does; a
    // send likewise, for a client that never reads.
    if (settings.idleTimeoutMilliseconds > 0) {
        platform::SetReceiveTimeout(connection, settings.idleTimeoutMilliseconds);
        platform::SetSendTimeout(connection, settings.idleTimeoutMilliseconds);
    }
    // The job checks the work folder again, and makes it anew when a tool
    // or a person removed it since the start.
    CMogul job(settings.toolPath, settings.workFolder);
    CMogul::Rules rules;
    rules.toolTimeLimitSeconds = settings.toolTimeoutSeconds;
    rules.guardInstructions = settings.guardInstructions;
    rules.largestJobBytes = static_cast<std::uint64_t>(settings.largestJobMegabytes) * 1024 * 1024;
    job.SetRules(rules);
    job.OpenLog();
    SessionReport report;
    Session session(connection, settings, job);
    report.outcome = session.Run();
    report.detail = session.Detail().empty() ? job.Problem() : session.Detail();
    report.figures = job.figures();
    report.toolRun = job.LastRun();
    job.CloseLog();
    return report;
}

}  // namespace quarnelle
