#include "server/session.h"

#include <mutex>
#include <optional>
#include <string_view>

#include "server/frame.h"
#include "server/mogul_job.h"
#include "server/session_log.h"

namespace quarnelle {

namespace {

// Held from the creation of a session's job to its destruction: jobs share
// the file names in the work folder, and a session of a restarted server may
// begin while one of the previous run is still going.
std::mutex& WorkFolderMutex() {
    static std::mutex mutex;
    return mutex;
}

class Session {
  public:
    Session(platform::SocketHandle connection, int versionNumber, CMogul& job)
        : connection_(connection), versionNumber_(versionNumber), job_(job) {}

    // The receive loop: one request after another until one ends the session.
    SessionOutcome Run() {
        for (;;) {
            std::string text;
            if (!Receive(&text)) {
                LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
                return SessionOutcome::kClientLeft;
            }
            if (std::optional<SessionOutcome> end = Handle(text)) return *end;
        }
    }

  private:
    // A keyword acts as a keyword in every mode; anything else is a data line.
    std::optional<SessionOutcome> Handle(const std::string& text) {
        // Compared as views, the lengths first: every frame is held against
        // every keyword, and a data line seldom has a keyword's length.
        const std::string_view word = text;
        if (word == kKeywordVersion) {
            LogEvent(job_.Log(), kLogVersion, text.c_str());
            std::string reply = std::to_string(versionNumber_);
            LogEvent(job_.Log(), kLogVersion, reply.c_str());
            Send(reply);
        } else if (word == kKeywordInsStart) {
            SwitchMode(kLogInsStart, text, &insMode_, true);
        } else if (word == kKeywordInsEnd) {
            SwitchMode(kLogInsEnd, text, &insMode_, false);
        } else if (word == kKeywordCifStart) {
            SwitchMode(kLogCifStart, text, &cifMode_, true);
        } else if (word == kKeywordCifEnd) {
            SwitchMode(kLogCifEnd, text, &cifMode_, false);
        } else if (word == kKeywordExecute) {
            LogEvent(job_.Log(), kLogExecute, text.c_str());
            return ExecuteJob();
        } else if (word == kKeywordEnd) {
            LogEvent(job_.Log(), kLogEnd, text.c_str());
            return SessionOutcome::kEndedByClient;
        } else {
            StoreDataLine(text);
        }
        return std::nullopt;
    }

    void SwitchMode(int code, const std::string& text, bool* mode, bool on) {
        LogEvent(job_.Log(), code, text.c_str());
        *mode = on;
        Send(kReplyOk);
    }

    // With both modes set the line is an instruction line. Outside both modes
    // it is dropped unanswered.
    void StoreDataLine(const std::string& text) {
        if (insMode_) {
            LogData(job_.Log(), kLogInsLine, text.c_str());
            job_.AddInsLine(text.c_str());
        } else if (cifMode_) {
            LogData(job_.Log(), kLogCifLine, text.c_str());
            job_.AddCifLine(text.c_str());
        } else {
            return;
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
                return SessionOutcome::kNoOutput;
            case CMogul::kNothingRun:
                // Nothing was run, so the client must not take it for a success.
                ReportFailure(kReplyLaunchFailed);
                return job_.WorkFolderReady() ? SessionOutcome::kNothingToRun
                                              : SessionOutcome::kWorkFolderUnusable;
            default:
                ReportFailure(kReplyLaunchFailed);
                return SessionOutcome::kToolNotStarted;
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
        for (const std::string& piece : job_.ResultLines()) {
            LogData(job_.Log(), kLogResultLine, piece.c_str());
            for (const Frame& frame : FramesOfText(piece)) {
                if (!SendFrame(frame) || !AwaitAcknowledgement()) return ClientLeftDuringResult();
            }
        }
        Send(kReplyEnd);
        LogEvent(job_.Log(), kLogResultEnd, kReplyEnd);
        return SessionOutcome::kJobDone;
    }

    SessionOutcome ClientLeftDuringResult() {
        LogEvent(job_.Log(), kLogFailure, kSocketErrorText);
        return SessionOutcome::kClientLeftDuringResult;
    }

    // One receive call into a zeroed frame: whatever it delivers is the message.
    bool Receive(std::string* text) {
        Frame frame{};
        if (platform::ReceiveOnce(connection_, frame.data(), frame.size()) <= 0) return false;
        *text = TextOfFrame(frame);
        return true;
    }

    // Any frame acknowledges; its content does not matter. A client that
    // has only closed its sending side may still be reading, so an orderly
    // close is let pass: were the client gone altogether, the next send
    // fails. An error, or the idle limit, ends the wait for good.
    bool AwaitAcknowledgement() {
        Frame frame{};
        return platform::ReceiveOnce(connection_, frame.data(), frame.size()) >= 0;
    }

    void Send(const std::string& text) {
        for (const Frame& frame : FramesOfText(text)) SendFrame(frame);
    }

    // Outside the result a failed send shows in the next receive, if at all.
    bool SendFrame(const Frame& frame) {
        return platform::SendOnce(connection_, frame.data(), frame.size()) ==
               static_cast<int>(frame.size());
    }

    platform::SocketHandle connection_;
    int versionNumber_;
    CMogul& job_;
    bool insMode_ = false;
    bool cifMode_ = false;
};

}  // namespace

SessionOutcome RunSession(platform::SocketHandle connection, const SessionSettings& settings) {
    std::lock_guard<std::mutex> workFolder(WorkFolderMutex());
    // A receive that runs out of time fails like one from a client that has
    // gone, so a silent client ends its session as a vanished one does.
    if (settings.idleTimeoutMilliseconds > 0) {
        platform::SetReceiveTimeout(connection, settings.idleTimeoutMilliseconds);
    }
    // The job checks the work folder again, and makes it anew when a tool
    // or a person removed it since the start.
    CMogul job(settings.toolPath, settings.workFolder);
    job.OpenLog();
    SessionOutcome outcome = Session(connection, settings.versionNumber, job).Run();
    job.CloseLog();
    return outcome;
}

}  // namespace quarnelle
