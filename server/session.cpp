#include "server/session.h"

#include <charconv>
#include <chrono>
#include <cstdint>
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

class Session {
  public:
    Session(platform::SocketHandle connection, const SessionSettings& settings, CMogul& job)
        : connection_(connection),
          versionNumber_(settings.versionNumber),
          idleMilliseconds_(settings.idleTimeoutMilliseconds),
          receiveMilliseconds_(settings.idleTimeoutMilliseconds),
          uploadSeconds_(settings.uploadTimeoutSeconds),
          uploadDeadline_(Clock::now() + std::chrono::seconds(settings.uploadTimeoutSeconds)),
          job_(job) {}

    // The receive loop: one request after another until one ends the session.
    SessionOutcome Run() {
        for (;;) {
            if (!LimitReceiveToUploadDeadline()) return UploadTooLong();
            Frame frame;
            const Transfer received = ReceiveMessage(connection_, &frame);
            if (received != Transfer::kDone) {
                if (ReachedUploadDeadline(received)) return UploadTooLong();
                return ClientLeft();
            }
            if (std::optional<SessionOutcome> end = Handle(TextOf(frame))) return *end;
        }
    }

    // Why the session ended, where its outcome does not say it all.
    const std::string& Detail() const { return detail_; }

  private:
    // Everything up to "MOGUL_EXECUTE" must arrive by the upload deadline, so
    // a receive may not wait past it. The limit is set again only as the
    // deadline comes nearer than the idle limit: a system call per frame
    // would cost more than storing the line. False once the deadline passed.
    bool LimitReceiveToUploadDeadline() {
        if (uploadSeconds_ <= 0) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(uploadDeadline_ - Clock::now())
                .count();
        if (left <= 0) return false;
        if (receiveMilliseconds_ == 0 || left < receiveMilliseconds_) {
            receiveMilliseconds_ = static_cast<int>(left);
            platform::SetReceiveTimeout(connection_, receiveMilliseconds_);
        }
        return true;
    }

    // A receive that ran out its time while that time was the deadline's has
    // reached the deadline, even where the system's timer ends it a little
    // before this clock does (Windows counts in its own ticks). The limit is
    // the deadline's whenever it is not the idle limit.
    bool ReachedUploadDeadline(Transfer received) const {
        if (uploadSeconds_ <= 0) return false;
        if (received == Transfer::kTimedOut && receiveMilliseconds_ != idleMilliseconds_) {
            return true;
        }
        return Clock::now() >= uploadDeadline_;
    }

    // The acknowledgements of the result are waited for with the idle limit.
    void RestoreIdleLimit() {
        if (receiveMilliseconds_ == idleMilliseconds_) return;
        receiveMilliseconds_ = idleMilliseconds_;
        platform::SetReceiveTimeout(connection_, receiveMilliseconds_);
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
                RestoreIdleLimit();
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
        switch (job_.Execute()) {
            case CMogul::kDone:
                LogEvent(job_.Log(), kLogSuccess, kReplySuccess);
                if (!Send(kReplySuccess)) return ClientLeftDuringResult();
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
    // of the result would reach nobody.
    SessionOutcome StreamResult() {
        if (!AwaitAcknowledgement()) return ClientLeftDuringResult();
        std::string piece;
        while (job_.NextResultPiece(piece)) {
            LogData(job_.Log(), kLogResultLine, piece.c_str());
            const std::string_view text = TextBeforeZero(piece);
            for (std::size_t i = 0, count = FrameCount(text); i < count; ++i) {
                if (SendFrame(connection_, FrameOf(FramePart(text, i))) != Transfer::kDone ||
                    !AwaitAcknowledgement()) {
                    return ClientLeftDuringResult();
                }
            }
        }
        // The success has been sent; without the end the client knows that
        // what it got is not the whole result.
        if (!job_.ResultReadToEnd()) {
            LogEvent(job_.Log(), kLogFailure, kReplyOutputFailed);
            return SessionOutcome::kResultUnreadable;
        }
        if (!Send(kReplyEnd)) return ClientLeftDuringResult();
        LogEvent(job_.Log(), kLogResultEnd, kReplyEnd);
        return SessionOutcome::kJobDone;
    }

    SessionOutcome ClientLeftDuringResult() {
        LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
        return SessionOutcome::kClientLeftDuringResult;
    }

    // Any frame acknowledges; its content does not matter. A client that
    // has only closed its sending side may still be reading, so an orderly
    // close is let pass: were the client gone altogether, the next send
    // fails. An error, or the idle limit, ends the wait for good.
    bool AwaitAcknowledgement() {
        Frame frame;
        Transfer received = ReceiveMessage(connection_, &frame);
        return received == Transfer::kDone || received == Transfer::kClosed;
    }

    bool Send(const char* text) { return SendText(connection_, text) == Transfer::kDone; }

    platform::SocketHandle connection_;
    int versionNumber_;
    int idleMilliseconds_;
    int receiveMilliseconds_;  // the receive limit set on the connection now; 0: none
    int uploadSeconds_;
    Clock::time_point uploadDeadline_;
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
