#include "server/session.h"

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/files.h"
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
                AwaitAcknowledgement();
                StreamResult();
                return SessionOutcome::kJobDone;
            case CMogul::kNoOutput:
                ReportFailure(kReplyOutputFailed);
                return SessionOutcome::kNoOutput;
            case CMogul::kNothingRun:
                // Nothing was run, so the client must not take it for a success.
                ReportFailure(kReplyLaunchFailed);
                return SessionOutcome::kNothingToRun;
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
    // takes several, each acknowledged like a piece of its own.
    void StreamResult() {
        for (const std::string& piece : job_.ResultLines()) {
            LogData(job_.Log(), kLogResultLine, piece.c_str());
            for (const Frame& frame : FramesOfText(piece)) {
                SendFrame(frame);
                AwaitAcknowledgement();
            }
        }
        Send(kReplyEnd);
        LogEvent(job_.Log(), kLogResultEnd, kReplyEnd);
    }

    // One receive call into a zeroed frame: whatever it delivers is the message.
    bool Receive(std::string* text) {
        Frame frame{};
        if (platform::ReceiveOnce(connection_, frame.data(), frame.size()) <= 0) return false;
        *text = TextOfFrame(frame);
        return true;
    }

    // Neither the content nor the outcome matters: a client that has gone
    // away shows only in that the session ends anyway.
    void AwaitAcknowledgement() {
        Frame frame{};
        platform::ReceiveOnce(connection_, frame.data(), frame.size());
    }

    void Send(const std::string& text) {
        for (const Frame& frame : FramesOfText(text)) SendFrame(frame);
    }

    // A failed send shows in the next receive, if at all.
    void SendFrame(const Frame& frame) {
        platform::SendOnce(connection_, frame.data(), frame.size());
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
    // The folder is made at start-up, but a tool or a person may remove it
    // later; without it every job of the run would fail.
    if (!platform::PathExists(settings.workFolder)) platform::CreateFolders(settings.workFolder);
    CMogul job(settings.toolPath, settings.workFolder);
    job.OpenLog();
    SessionOutcome outcome = Session(connection, settings.versionNumber, job).Run();
    job.CloseLog();
    return outcome;
}

}  // namespace quarnelle
