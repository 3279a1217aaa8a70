/*
 * The client side of the job protocol. Conversation holds the connection and writes each failure
 * into the caller's JobResult through Fail. Every step returns false on failure, and the callers
 * chain steps with || so the first failure stops the job. RunJob goes in order: Open (connect and
 * ask the server's version, retrying while allowed), the instruction lines, the molecule lines,
 * the execute request, then ReceiveResult until the end keyword. AskVersion only opens the
 * conversation and ends the session.
 */
#include "client/job_client.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "client/frame_connection.h"
#include "client/server_address.h"
#include "client/terminal_text.h"
#include "protocol/frame.h"

namespace quarnelle::client {

namespace {

// The pause between attempts doubles from here and is capped at kLongestPause: 100, 200, 400, 800,
// 1600 and 3200 ms, then 5000 ms each time.
constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{5000};

constexpr char kClosedBeforeAnswer[] =
    "closed by the server before it answered: it may be busy, or this address may not be "
    "allowed";

// Whole seconds are written in seconds, anything else in milliseconds: 2000 gives "2 s", 1500
// gives "1500 ms".
std::string DescribeWait(int milliseconds) {
    return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                    : std::to_string(milliseconds) + " ms";
}

// Exact multiples of 1 MB are written in MB, anything else in bytes: 1048576 gives "1 MB", 1000
// gives "1000 bytes". Zero also counts as a multiple and gives "0 MB".
std::string DescribeBytes(unsigned long long bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
    return std::to_string(bytes) + " bytes";
}

// Any failed transfer other than a timeout counts as a broken connection.
JobStatus StatusOf(Transfer transfer) {
    return transfer == Transfer::kTimedOut ? JobStatus::kTimedOut : JobStatus::kBroken;
}

// The cause as the system gave it, and what to check.
std::string DescribeConnectError(const platform::ConnectError& error, int timeoutMilliseconds) {
    const std::string reason = Printable(error.reason);
    switch (error.failure) {
        case platform::ConnectFailure::kRefused:
            return "refused (" + reason + "): is quarnelle-server running on that port?";
        case platform::ConnectFailure::kNameNotFound:
            return "host name not found (" + reason + "): check the name";
        case platform::ConnectFailure::kTimedOut:
            return "timed out after " + DescribeWait(timeoutMilliseconds) +
                   ": the address may be wrong, or a firewall may drop the connection";
        case platform::ConnectFailure::kUnreachable:
            return "unreachable (" + reason + "): check the address and the network";
        case platform::ConnectFailure::kNone:
        case platform::ConnectFailure::kOther:
            break;
    }
    // For other or unknown failures the system's reason is used as it stands, or "failed" when
    // there is none.
    return reason.empty() ? "failed" : reason;
}

// One conversation; every step records what went wrong and stops there.
class Conversation {
  public:
    Conversation(JobResult& result, const JobOptions& options)
        : result_(result), options_(options) {}

    // Connects and asks the server's version, waiting for a busy server as
    // the options say.
    bool Open(const std::string& host, int port) {
        using Clock = std::chrono::steady_clock;
        // The deadline is fixed before the first attempt, so time spent connecting also counts
        // against the wait.
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(options_.waitMilliseconds);
        std::chrono::milliseconds pause = kFirstPause;
        for (;;) {
            if (Connect(host, port) && Greet()) return true;
            // A late reply or a wrong one comes from a server that took
            // the connection: asking again would change nothing.
            if (result_.status != JobStatus::kBroken &&
                result_.status != JobStatus::kConnectFailed) {
                return false;
            }
            // With no wait configured, there is exactly one attempt.
            if (options_.waitMilliseconds <= 0) return false;
            if (options_.mayWait && !options_.mayWait()) return false;
            // Closed before the pause so the next Connect starts on a fresh connection.
            connection_.Close();
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                // Keeps the last attempt's reason and adds how long the wait lasted.
                return Fail(JobStatus::kConnectFailed, result_.detail + "; waited " +
                                                           DescribeWait(options_.waitMilliseconds) +
                                                           " for the server");
            }
            if (options_.waiting) options_.waiting(static_cast<int>(left.count()));
            // The sleep never runs past the deadline, even when the pause is longer than the time
            // left.
            std::this_thread::sleep_for(std::min(pause, left));
            pause = std::min(pause * 2, kLongestPause);
        }
    }

    // Sends `text` and expects `expected` back (any reply when empty); `what`
    // names the step for people.
    bool Ask(std::string_view text, std::string_view expected, const std::string& what,
             std::string* reply = nullptr, int timeout = -1) {
        std::string answer;
        // A negative `timeout` means the options' reply timeout.
        Transfer transfer = connection_.Ask(
            text, answer, timeout >= 0 ? timeout : options_.replyTimeoutMilliseconds);
        if (transfer != Transfer::kDone) {
            return Fail(StatusOf(transfer),
                        (transfer == Transfer::kTimedOut ? "no reply in time to "
                                                         : "connection lost after ") +
                            what);
        }
        // The reply is handed back even when it does not match `expected`.
        if (reply != nullptr) *reply = answer;
        if (!expected.empty() && answer != expected) return Unexpected(answer, what);
        return true;
    }

    bool Unexpected(const std::string& answer, const std::string& what) {
        return Fail(JobStatus::kUnexpectedReply,
                    "the server answered \"" + Printable(answer) + "\" to " + what);
    }

    // Frames are counted for all lines before any is sent, so progress can report done out of
    // total frames. Only the text before any zero byte is sent. Error messages number the lines
    // from 1.
    bool SendLines(const char* start, const char* end, const char* phase,
                   const std::vector<std::string>& lines) {
        const std::string what = std::string("the ") + phase;
        if (!Ask(start, kReplyOk, what + " (" + start + ")")) return false;
        std::size_t total = 0;
        for (const std::string& line : lines) total += FrameCount(TextBeforeZero(line));
        std::size_t done = 0;
        std::size_t lineNumber = 0;
        for (const std::string& line : lines) {
            ++lineNumber;
            const std::string_view text = TextBeforeZero(line);
            for (std::size_t i = 0, count = FrameCount(text); i < count; ++i) {
                if (!Ask(FramePart(text, i), kReplyOk,
                         "line " + std::to_string(lineNumber) + " of " + what)) {
                    return false;
                }
                Report(phase, ++done, total);
            }
        }
        return Ask(end, kReplyOk, "the end of " + what + " (" + end + ")");
    }

    // Sends `text` where the protocol has no reply.
    void Tell(std::string_view text) { connection_.Send(text); }

    // After "MOGUL_SUCCESS": acknowledge and pass on frames up to "MOGUL_END".
    bool ReceiveResult() {
        // Each frame is acknowledged with OK before the next one is received; the first OK answers
        // MOGUL_SUCCESS. The end keyword is not added to the byte count or to the result.
        std::size_t frames = 0;
        unsigned long long bytes = 0;
        std::size_t lineLength = 0;  // of the line the last frames are still part of
        for (;;) {
            if (connection_.Send(kReplyOk) != Transfer::kDone) {
                return Fail(JobStatus::kBroken, "connection lost while receiving the result");
            }
            std::string text;
            Transfer transfer = connection_.Receive(text, options_.replyTimeoutMilliseconds);
            if (transfer != Transfer::kDone) {
                return Fail(StatusOf(transfer), transfer == Transfer::kTimedOut
                                                    ? "the result stopped before its end: no "
                                                      "more of it in time"
                                                    : "the result stopped before its end: the "
                                                      "connection was lost");
            }
            if (text == kReplyEnd) return true;
            bytes += text.size();
            // Tracks the length of the unfinished last line across frames. For example, "ab\ncde"
            // gives 6 − 2 − 1 = 3, and a following "fg" with no newline makes it 5.
            const std::size_t lineEnd = text.rfind('\n');
            lineLength =
                lineEnd == std::string::npos ? lineLength + text.size() : text.size() - lineEnd - 1;
            // A maxResultBytes of 0 turns the size limit off.
            if (options_.maxResultBytes > 0 && bytes > options_.maxResultBytes) {
                return Fail(JobStatus::kResultTooLarge,
                            "the result passed " + DescribeBytes(options_.maxResultBytes) +
                                ", the most --max-result-size lets through: the job was ended "
                                "there");
            }
            if (lineLength > kLongestResultLine) {
                return Fail(JobStatus::kResultTooLarge,
                            "a line of the result passed " + DescribeBytes(kLongestResultLine) +
                                ", which no result line of the tool comes near: the job was "
                                "ended there");
            }
            // With no sink, the result is collected in result_.result.
            if (!options_.resultSink) {
                result_.result += text;
            } else if (!options_.resultSink(text)) {
                // The caller returns at once and the connection closes with the
                // conversation: a result with nowhere to go is not worth receiving.
                return Fail(JobStatus::kResultNotWritten, "the result could not be written");
            }
            // A total of 0 tells the progress callback that the number of frames is not known.
            Report("result", ++frames, 0);
        }
    }

    // Always returns false, so callers can return it directly. A later failure replaces the
    // earlier status and detail.
    bool Fail(JobStatus status, const std::string& detail) {
        result_.status = status;
        result_.detail = detail;
        return false;
    }

  private:
    bool Connect(const std::string& host, int port) {
        platform::ConnectError error;
        if (connection_.Connect(host, port, options_.connectTimeoutMilliseconds, &error)) {
            return true;
        }
        return Fail(JobStatus::kConnectFailed,
                    "cannot connect to " + Printable(ServerName(host, port)) + ": " +
                        DescribeConnectError(error, options_.connectTimeoutMilliseconds));
    }

    // The first request, which a busy server answers only once a session is free.
    bool Greet() {
        // queued is told true before the request and false after either outcome, so a caller's
        // waiting display always ends.
        if (options_.queued) options_.queued(true);
        const int timeout = options_.queueTimeoutMilliseconds;
        std::string answer;
        Transfer transfer = connection_.Ask(
            kKeywordVersion, answer, timeout >= 0 ? timeout : options_.replyTimeoutMilliseconds);
        if (transfer == Transfer::kDone) {
            // answered is set only when a version reply actually arrived.
            result_.answered = true;
            result_.serverVersion = Printable(answer);
            if (options_.queued) options_.queued(false);
            return true;
        }
        if (options_.queued) options_.queued(false);
        if (transfer == Transfer::kTimedOut) {
            return Fail(JobStatus::kTimedOut,
                        "connected, but the server did not take the job in time: its sessions "
                        "may all be busy (no reply to MOGUL_VERSION)");
        }
        return Fail(JobStatus::kBroken, kClosedBeforeAnswer);
    }

    void Report(const char* phase, std::size_t done, std::size_t total) {
        if (options_.progress) options_.progress(phase, done, total);
    }

    JobResult& result_;
    const JobOptions& options_;
    FrameConnection connection_;
};

}  // namespace

const char* DescribeStatus(JobStatus status) {
    switch (status) {
        case JobStatus::kSuccess:
            return "success";
        case JobStatus::kLaunchFailed:
            return "the server could not start the tool";
        case JobStatus::kOutputFailed:
            return "the tool left no result";
        case JobStatus::kConnectFailed:
            return "no connection to the server";
        case JobStatus::kBroken:
            return "the connection broke";
        case JobStatus::kTimedOut:
            return "the server did not answer in time";
        case JobStatus::kUnexpectedReply:
            return "unexpected reply from the server";
        case JobStatus::kResultNotWritten:
            return "the result could not be written";
        case JobStatus::kResultTooLarge:
            return "the result was too large";
    }
    return "unknown";
}

// Each line keeps its '\n'. A last line without a newline is kept too: "a\nb" gives "a\n" and "b".
// Empty input gives no lines.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string WhyLineCannotTravel(const std::string& line) {
    // Tested before the frames, since frames are only checked when the line has no zero byte.
    if (line.find('\0') != std::string::npos) return "it holds a zero byte";
    for (std::size_t i = 0, count = FrameCount(line); i < count; ++i) {
        const std::string_view part = FramePart(line, i);
        // A frame that on its own equals a protocol keyword would be read by the server as that
        // keyword, not as data.
        if (IsKeyword(part)) return "it would be read as the keyword " + std::string(part);
    }
    return std::string();
}

JobResult AskVersion(const std::string& host, int port, const JobOptions& options) {
    JobResult result;
    Conversation conversation(result, options);
    if (conversation.Open(host, port)) {
        conversation.Tell(kKeywordEnd);  // ends the session without a reply
        result.status = JobStatus::kSuccess;
        // Clears any detail left by failed attempts inside Open that came before the one that
        // worked.
        result.detail.clear();
    }
    return result;
}

JobResult RunJob(const std::string& host, int port,
                 const std::vector<std::string>& instructionLines,
                 const std::vector<std::string>& cifLines, const JobOptions& options) {
    JobResult result;
    Conversation conversation(result, options);
    std::string reply;
    const std::string execute = std::string("the job (") + kKeywordExecute + ")";
    // The || chain stops at the first step that fails; that step has already recorded the status
    // and detail in `result`.
    if (!conversation.Open(host, port) ||
        !conversation.SendLines(kKeywordInsStart, kKeywordInsEnd, "instructions",
                                instructionLines) ||
        !conversation.SendLines(kKeywordCifStart, kKeywordCifEnd, "molecule", cifLines) ||
        !conversation.Ask(kKeywordExecute, std::string(), execute, &reply,
                          options.executeTimeoutMilliseconds)) {
        return result;
    }
    // The protocol carries no reason; these are the causes the server knows.
    if (reply == kReplyLaunchFailed) {
        conversation.Fail(JobStatus::kLaunchFailed,
                          "the server did not run the tool (" + std::string(kReplyLaunchFailed) +
                              "): its instructions may have been refused, the job may be past "
                              "the server's size limit, its work folder or disk may be unusable, "
                              "or the tool may not start there; the server's log has the reason");
    } else if (reply == kReplyOutputFailed) {
        conversation.Fail(JobStatus::kOutputFailed,
                          "the tool left no result file (" + std::string(kReplyOutputFailed) +
                              "): it may have crashed, been stopped at the server's time limit "
                              "or by a stop of the server, or not accepted the instructions; the "
                              "server's log has the reason");
    } else if (reply != kReplySuccess) {
        conversation.Unexpected(reply, execute);
    } else if (conversation.ReceiveResult()) {
        result.status = JobStatus::kSuccess;
    }
    return result;
}

}  // namespace quarnelle::client
