#pragma once

#include <string>
#include <vector>

#include "platform/socket.h"

// A client of the frame protocol over loopback TCP, for the server's tests.
namespace quarnelle::testing {

// Keeps the networking library started while it lives; clients need it too.
class NetworkScope {
  public:
    NetworkScope();
    ~NetworkScope();
    NetworkScope(const NetworkScope&) = delete;
    NetworkScope& operator=(const NetworkScope&) = delete;

  private:
    bool started_;
};

class TestClient {
  public:
    // Connects at once; connected() tells whether that worked.
    explicit TestClient(int port);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return socket_ != platform::kInvalidSocket; }

    // One frame of 128 bytes carrying `text`, zero padded.
    bool Send(const std::string& text);
    // Exactly these bytes, in one send call.
    bool SendRaw(const std::string& bytes);

    // Reads one whole frame and gives its text (up to the first zero byte).
    // False when the server closed the connection first, or nothing came for
    // so long that the server must be stuck: the test fails instead of hanging.
    bool Receive(std::string* text);

    // Send, then Receive; "<no reply>" when nothing came.
    std::string Request(const std::string& text);

    // True when the server closes the connection without sending more.
    bool SeesEnd();

    // True when nothing arrives, and the connection stays open, for this
    // long. A byte that does arrive is taken from the stream.
    bool QuietFor(int milliseconds);

    // Sends each line and expects "OK" for it, wrapped in the start and end
    // keywords of the instruction or CIF lines.
    bool SendInstructions(const std::vector<std::string>& lines);
    bool SendCif(const std::vector<std::string>& lines);

    void Close();

  private:
    bool SendLines(const char* start, const std::vector<std::string>& lines, const char* end);

    platform::SocketHandle socket_;
};

// What a client sees after "MOGUL_EXECUTE".
struct ExecutionSeen {
    std::string reply;                // the first frame: "MOGUL_SUCCESS" or a failure
    std::vector<std::string> frames;  // the result frames, each acknowledged
    bool endFrame = false;            // "MOGUL_END" closed the result
    bool closed = false;              // the server then closed the connection
    int sentUnasked = 0;              // frames after which more came before the acknowledgement
    std::string Joined() const;
};

// Sends "MOGUL_EXECUTE" and follows the exchange to the end of the connection.
// Acknowledges "MOGUL_SUCCESS" and every result frame, nothing else; with
// `quietMilliseconds`, only after waiting that long for anything the server
// might send before it has the acknowledgement.
ExecutionSeen Execute(TestClient& client, int quietMilliseconds = 0);

}  // namespace quarnelle::testing
