#include "server/session.h"

#include <charconv>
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

class Session {
  public:
    Session(platform::SocketHandle connection, int versionNumber, CMogul& job)
        : connection_(connection), versionNumber_(versionNumber), job_(job) {}

    // The receive loop: one request after another until one ends the session.
    SessionOutcome Run() {
        for (;;) {
            Frame frame;
            if (ReceiveMessage(connection_, &frame) != Transfer::kDone) {
                LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
                return SessionOutcome::kClientLeft;
            }
            if (std::optional<SessionOutcome> end = Handle(TextOf(frame))) return *end;
        }
    }

  private:
    // A keyword acts as a keyword in every mode; anything else is a data
    // line. A keyword is logged as its constant, which holds the same bytes
    // as the text received.
    std::optional<SessionOutcome> Handle(std::string_view text) {
        switch (KeywordOf(text)) {
            case Keyword::kVersion:
                LogEvent(job_.Log(), kLogVersion, kKeywordVersion);
                SendVersion();
                break;
            case Keyword::kInsStart:
                SwitchMode(kLogInsStart, kKeywordInsStart, &insMode_, true);
                break;
            case Keyword::kInsEnd:
                SwitchMode(kLogInsEnd, kKeywordInsEnd, &insMode_, false);
                break;
            case Keyword::kCifStart:
                SwitchMode(kLogCifStart, kKeywordCifStart, &cifMode_, true);
                break;
            case Keyword::kCifEnd:
                SwitchMode(kLogCifEnd, kKeywordCifEnd, &cifMode_, false);
                break;
            case Keyword::kExecute:
                LogEvent(job_.Log(), kLogExecute, kKeywordExecute);
                return ExecuteJob();
            case Keyword::kEnd:
                LogEvent(job_.Log(), kLogEnd, kKeywordEnd);
                return SessionOutcome::kEndedByClient;
            case Keyword::kNone:
                StoreDataLine(text);
                break;
        }
        return std::nullopt;
    }

    // The number in decimal, as "%d" writes it, formatted on the stack.
    void SendVersion() {
        char reply[16];
        char* end = std::to_chars(reply, reply + sizeof reply - 1, versionNumber_).ptr;
        *end = '\0';
        LogEvent(job_.Log(), kLogVersion, reply);
        Send(reply);
    }

    void SwitchMode(int code, const char* keyword, bool* mode, bool on) {
        LogEvent(job_.Log(), code, keyword);
        *mode = on;
        Send(kReplyOk);
    }

    // With both modes set the line is an instruction line. Outside both modes
    // it is dropped unanswered.
    void StoreDataLine(std::string_view text) {
        if (!insMode_ && !cifMode_) return;
        // The log wants the text with a terminator, which a full frame lacks.
        line_.assign(text);
        if (insMode_) {
            LogData(job_.Log(), kLogInsLine, line_.c_str());
            job_.AddInsLine(text);
        } else {
            LogData(job_.Log(), kLogCifLine, line_.c_str());
            job_.AddCifLine(text);
        }
        Send(kReplyOk);
    }

    SessionOutcome ExecuteJob() {
        switch (job_.Execute()) {
            case CMogul::kDone:
                LogEvent(job_.Log(), kLogSuccess, kReplySuccess);
                Send(kReplySuccess);
                return StreamResult();
            case CMogul::kNoOutput:
                ReportFailure(kReplyOutputFailed);
                return OutcomeOfToolEnd(job_.LastRun().end);
            case CMogul::kNothingRun:
                // Nothing was run, so the client must not take it for a success.
                ReportFailure(kReplyLaunchFailed);
                if (job_.InstructionsRefused()) return SessionOutcome::kInstructionsRefused;
                return job_.WorkFolderReady() ? SessionOutcome::kNothingToRun
                                              : SessionOutcome::kWorkFolderUnusable;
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
        Send(kReplyEnd);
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

    // Outside the result a failed send shows in the next receive, if at all.
    void Send(const char* text) { SendText(connection_, text); }

    platform::SocketHandle connection_;
    int versionNumber_;
    CMogul& job_;
    bool insMode_ = false;
    bool cifMode_ = false;
    std::string line_;  // reused for every data line
};

}  // namespace

SessionReport RunSession(platform::SocketHandle connection, const SessionSettings& settings) {
    std::lock_guard<std::mutex> workFolder(WorkFolderMutex(settings.workFolder));
    // A receive that runs out of time fails like one from a client that has
    // gone, so a silent client ends its session as a vanished one does.
    if (settings.idleTimeoutMilliseconds > 0) {
        platform::SetReceiveTimeout(connection, settings.idleTimeoutMilliseconds);
    }
    // The job checks the work folder again, and makes it anew when a tool
    // or a person removed it since the start.
    CMogul job(settings.toolPath, settings.workFolder);
    CMogul::Rules rules;
    rules.toolTimeLimitSeconds = settings.toolTimeoutSeconds;
    rules.guardInstructions = settings.guardInstructions;
    job.SetRules(rules);
    job.OpenLog();
    SessionReport report;
    report.outcome = Session(connection, settings.versionNumber, job).Run();
    report.detail = job.Problem();
    job.CloseLog();
    return report;
}

}  // namespace quarnelle
