/*
 * Drives the server's frame protocol from the test side over loopback TCP. Send and Receive wrap
 * text in frames and unwrap it again, Request pairs them, and SendLines builds keyword-bracketed
 * blocks from Request. Execute follows one whole execution exchange through these same calls.
 * Every socket carries a long receive timeout from its connection onward, so a hung server fails
 * the test instead of stalling it; QuietFor shortens that timeout only for its own wait.
 */
#include "tests/support/test_client.h"

#include "protocol/frame.h"
#include "protocol/frame_io.h"

namespace quarnelle::testing {

namespace {

// Far beyond any exchange of the tests; reached only when the server hangs.
constexpr int kStuckMilliseconds = 60000;

}  // namespace

// Remembers whether startup succeeded, so the destructor cleans up only a startup that took place.
NetworkScope::NetworkScope() : started_(platform::NetworkStartup()) {}

NetworkScope::~NetworkScope() {
    if (started_) platform::NetworkCleanup();
}

TestClient::TestClient(int port) : socket_(platform::ConnectTcp("127.0.0.1", port)) {
    // The timeout is set only on a real socket; a failed connect leaves socket_ invalid and every
    // later call fails.
    if (connected()) platform::SetReceiveTimeout(socket_, kStuckMilliseconds);
}

// Close resets the handle to invalid, so this is harmless after an explicit Close.
TestClient::~TestClient() { Close(); }

bool TestClient::Send(const std::string& text) {
    return SendFrame(socket_, FrameOf(text)) == Transfer::kDone;
}

bool TestClient::SendRaw(const std::string& bytes) {
    // A partial send counts as failure: all bytes must go in this one call.
    return platform::SendOnce(socket_, bytes.data(), bytes.size()) ==
           static_cast<int>(bytes.size());
}

bool TestClient::Receive(std::string* text) {
    Frame frame;
    // On failure *text is left untouched.
    if (ReceiveFrame(socket_, &frame) != Transfer::kDone) return false;
    *text = TextOfFrame(frame);
    return true;
}

std::string TestClient::Request(const std::string& text) {
    std::string reply;
    if (!Send(text) || !Receive(&reply)) return "<no reply>";
    return reply;
}

bool TestClient::SeesEnd() {
    char byte;
    // A zero return is an orderly close; a byte that arrives instead is consumed and gives false.
    return platform::ReceiveOnce(socket_, &byte, 1) == 0;
}

bool TestClient::QuietFor(int milliseconds) {
    platform::SetReceiveTimeout(socket_, milliseconds);
    char byte;
    // Needs both a failed receive and a timeout, so a reset or closed connection is not counted as
    // quiet.
    bool quiet = platform::ReceiveOnce(socket_, &byte, 1) < 0 && platform::LastReceiveTimedOut();
    // Restores the long timeout so later receives still catch a hung server.
    platform::SetReceiveTimeout(socket_, kStuckMilliseconds);
    return quiet;
}

bool TestClient::SendInstructions(const std::vector<std::string>& lines) {
    return SendLines(kKeywordInsStart, lines, kKeywordInsEnd);
}

bool TestClient::SendCif(const std::vector<std::string>& lines) {
    return SendLines(kKeywordCifStart, lines, kKeywordCifEnd);
}

bool TestClient::SendLines(const char* start, const std::vector<std::string>& lines,
                           const char* end) {
    // Stops at the first reply other than OK; if the start keyword is refused, no lines are sent.
    if (Request(start) != kReplyOk) return false;
    for (const std::string& line : lines) {
        if (Request(line) != kReplyOk) return false;
    }
    return Request(end) == kReplyOk;
}

void TestClient::Close() {
    if (!connected()) return;
    platform::CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
}

std::string ExecutionSeen::Joined() const {
    std::string joined;
    for (const std::string& frame : frames) joined += frame;
    return joined;
}

ExecutionSeen Execute(TestClient& client, int quietMilliseconds) {
    ExecutionSeen seen;
    auto acknowledge = [&] {
        // Anything that arrives during the wait counts once as sent unasked; the acknowledgement
        // is sent either way.
        if (quietMilliseconds > 0 && !client.QuietFor(quietMilliseconds)) ++seen.sentUnasked;
        client.Send("ack");
    };
    // If the request or its first reply fails, seen keeps its defaults, including closed as false.
    if (!client.Send(kKeywordExecute) || !client.Receive(&seen.reply)) return seen;
    // A failure reply skips the result loop, so only the close is checked.
    if (seen.reply == kReplySuccess) {
        acknowledge();
        std::string text;
        // The loop ends on the end frame or when a receive fails; in the second case endFrame
        // stays false.
        while (client.Receive(&text)) {
            if (text == kReplyEnd) {
                seen.endFrame = true;
                break;
            }
            seen.frames.push_back(text);
            acknowledge();
        }
    }
    seen.closed = client.SeesEnd();
    return seen;
}

}  // namespace quarnelle::testing
