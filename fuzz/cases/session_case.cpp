/*
 * Plays fuzzed frames against a real session and checks the replies. CheckSession links a client
 * thread and a listener thread to one end of a SOCK_SEQPACKET pair; the client sends each frame
 * and the listener records each reply. RunSession serves the other end on the calling thread.
 * Foresee predicts from the frames alone which replies come before execution and how the session
 * ends, and Compare matches the recorded replies and outcome against that. FramesOfInput and
 * InputOfFrames convert between fuzz input and frames.
 */
#include "fuzz/cases/session_case.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "protocol/frame.h"
#include "protocol/instruction_guard.h"
#include "server/mogul_job.h"
#include "server/session.h"

namespace quarnelle::fuzzing {

namespace {

// What a client of these frames must see, worked out from the protocol's
// rules alone.
struct Expected {
    std::vector<std::string> replies;  // before any execution
    // Stays kClientLeft when the frames run out with neither an end keyword nor an execute
    // keyword.
    SessionOutcome outcome = SessionOutcome::kClientLeft;
    bool executes = false;
    bool hasBothKinds = false;  // instruction and CIF lines were stored
    bool refused = false;       // the instruction lines point the tool outside its job
};

// Walks the frames as the session would. Each keyword gets its fixed reply, and the mode keywords
// switch modes. Other text is stored as an instruction line in instruction mode, or else as CIF in
// CIF mode; instruction mode wins when both are on. Outside both modes, such text gets no reply.
// The execute and end keywords stop the walk, so frames after them expect nothing.
Expected Foresee(const std::vector<std::string>& frames) {
    Expected expected;
    bool insMode = false;
    bool cifMode = false;
    std::vector<std::string> insLines;
    bool cifLines = false;
    for (const std::string& frame : frames) {
        // Text past a zero byte in a frame does not count.
        std::string text = frame.substr(0, frame.find('\0'));
        if (text == kKeywordVersion) {
            expected.replies.push_back("1");
        } else if (text == kKeywordInsStart || text == kKeywordInsEnd) {
            insMode = text == kKeywordInsStart;
            expected.replies.push_back(kReplyOk);
        } else if (text == kKeywordCifStart || text == kKeywordCifEnd) {
            cifMode = text == kKeywordCifStart;
            expected.replies.push_back(kReplyOk);
        } else if (text == kKeywordExecute) {
            expected.executes = true;
            expected.hasBothKinds = !insLines.empty() && cifLines;
            // Refusal is judged on the instruction lines even when no CIF line exists, and the
            // ternary below puts it ahead of missing kinds.
            expected.refused = FindRefusedInstruction(insLines).has_value();
            expected.outcome = expected.refused        ? SessionOutcome::kInstructionsRefused
                               : expected.hasBothKinds ? SessionOutcome::kJobDone
                                                       : SessionOutcome::kNothingToRun;
            return expected;
        } else if (text == kKeywordEnd) {
            expected.outcome = SessionOutcome::kEndedByClient;
            return expected;
        } else if (insMode) {
            insLines.push_back(text);
            expected.replies.push_back(kReplyOk);
        } else if (cifMode) {
            cifLines = true;
            expected.replies.push_back(kReplyOk);
        }
    }
    return expected;
}

struct Reply {
    std::size_t size;
    std::string text;
};

std::string Describe(const std::vector<Reply>& replies) {
    std::string described;
    for (const Reply& reply : replies) described += " [" + reply.text + "]";
    return described;
}

// Checks in this order: every reply is exactly one frame long, the foreseen replies come first and
// match, and whatever follows is the job's report.
std::string Compare(const Expected& expected, SessionOutcome outcome,
                    const std::vector<Reply>& replies) {
    for (const Reply& reply : replies) {
        if (reply.size != kFrameSize) return "a reply of " + std::to_string(reply.size) + " bytes";
    }
    // Replies beyond the foreseen count are the report that follows the execute keyword. Without
    // an execute keyword, there must be none.
    std::size_t answered = expected.replies.size();
    if (replies.size() < answered) return "too few replies:" + Describe(replies);
    for (std::size_t i = 0; i < answered; ++i) {
        if (replies[i].text != expected.replies[i]) {
            return "reply " + std::to_string(i) + " is [" + replies[i].text + "], not [" +
                   expected.replies[i] + "]";
        }
    }
    std::vector<Reply> report(replies.begin() + static_cast<std::ptrdiff_t>(answered),
                              replies.end());
    if (!expected.executes) {
        if (outcome != expected.outcome) return "the session ended in the wrong way";
        return report.empty() ? std::string() : "replies after the end:" + Describe(report);
    }
    if (report.empty()) return "no report of the job";
    // A refused or incomplete job must produce exactly one reply, the launch-failure reply.
    if (expected.refused || !expected.hasBothKinds) {
        if (outcome != expected.outcome || report.size() != 1 ||
            report[0].text != kReplyLaunchFailed) {
            return "a job with nothing to run was reported as" + Describe(report);
        }
        return std::string();
    }
    // The tool may have left nothing, or crashed: either way no result.
    if (outcome == SessionOutcome::kNoOutput || outcome == SessionOutcome::kToolCrashed) {
        return report.size() == 1 && report[0].text == kReplyOutputFailed
                   ? std::string()
                   : "a job without result was reported as" + Describe(report);
    }
    // A finished job's report starts with the success reply and ends with the end reply, so it
    // holds at least two replies. The replies between them are not compared.
    if (outcome != SessionOutcome::kJobDone || report.front().text != kReplySuccess ||
        report.size() < 2 || report.back().text != kReplyEnd) {
        return "a job that ran was reported as" + Describe(report);
    }
    return std::string();
}

}  // namespace

// Example: the bytes 02 'a' 'b' 'c' 00 'd' give the frames "abc" (2 % 128 + 1 = 3) and "d" (0 %
// 128 + 1 = 1). A length byte that is the last byte of the input leaves a length of 0, which ends
// the loop without adding a frame.
std::vector<std::string> FramesOfInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> frames;
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = data[at++] % kFrameSize + 1;
        length = std::min(length, size - at);
        if (length == 0) break;
        frames.emplace_back(reinterpret_cast<const char*>(data) + at, length);
        at += length;
    }
    return frames;
}

// The length byte is the size minus one, which FramesOfInput turns back into the size. Frames of 1
// to kFrameSize bytes therefore come back unchanged.
std::string InputOfFrames(const std::vector<std::string>& frames) {
    std::string input;
    for (const std::string& frame : frames) {
        input += static_cast<char>(frame.size() - 1);
        input += frame;
    }
    return input;
}

std::string CheckSession(const std::vector<std::string>& frames, const std::string& toolPath,
                         const std::string& workFolder) {
    // A message socket pair: each send is received whole by one receive
    // call, as the protocol needs and TCP does not promise.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return "no socket pair";
    }
    // A failed send stops further frames. Shutting down the write side then makes the session's
    // next receive return zero, which the session reads as the client leaving.
    std::thread client([&] {
        for (const std::string& frame : frames) {
            if (::send(ends[1], frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
        }
        ::shutdown(ends[1], SHUT_WR);
    });
    std::vector<Reply> replies;
    std::thread listener([&] {
        // Room for two frames means a reply longer than a frame shows a size above kFrameSize
        // instead of being cut to exactly one frame. Only the first kFrameSize bytes become text.
        char buffer[2 * kFrameSize];
        for (;;) {
            ssize_t received = ::recv(ends[1], buffer, sizeof buffer, 0);
            // Zero means the server end stopped writing and a negative value is an error; either
            // one ends the listener.
            if (received <= 0) break;
            Frame frame{};
            std::copy_n(buffer, std::min<std::size_t>(received, kFrameSize), frame.begin());
            replies.push_back({static_cast<std::size_t>(received), TextOfFrame(frame)});
        }
    });

    const SessionOutcome outcome =
        RunSession(ends[0], SessionSettings{toolPath, workFolder, 1}).outcome;
    // Every reply is read before the server's end closes, since closing
    // would throw away replies not read yet; closing then wakes a client
    // still blocked on a full socket.
    ::shutdown(ends[0], SHUT_WR);
    listener.join();
    ::close(ends[0]);
    client.join();
    ::close(ends[1]);

    // Replies are compared only after both threads have joined, so the listener no longer writes
    // to replies.
    std::string broken = Compare(Foresee(frames), outcome, replies);
    if (!broken.empty()) return broken;
    std::error_code error;
    // The log file is the only entry allowed to stay. A folder that cannot be listed yields no
    // entries.
    for (const auto& entry : std::filesystem::directory_iterator(workFolder, error)) {
        if (entry.path().filename() != CMogul::kLogFileName) {
            return "left in the work folder: " + entry.path().filename().string();
        }
    }
    return std::string();
}

}  // namespace quarnelle::fuzzing
