#pragma once

#include <string>
#include <string_view>

#include "platform/socket.h"
#include "protocol/frame_io.h"

namespace quarnelle::client {

// A client's connection to the server: whole 128-byte frames in both
// directions, a time limit on every wait for a reply.
class FrameConnection {
  public:
    FrameConnection() = default;
    ~FrameConnection();
    FrameConnection(const FrameConnection&) = delete;
    FrameConnection& operator=(const FrameConnection&) = delete;

    // False when no connection could be made, with why in `error` when
    // given; with `timeoutMilliseconds` above 0, also when none was made in
    // that time. A connection made before is closed first.
    bool Connect(const std::string& host, int port, int timeoutMilliseconds = 0,
                 platform::ConnectError* error = nullptr);

    // Closes the connection, if any; Connect may follow.
    void Close();

    // Sends one frame; `text` must fit it (at most kFrameSize bytes) and
    // stops at its first zero byte.
    Transfer Send(std::string_view text);

    // Waits up to `milliseconds` (0: without limit) for one whole frame;
    // kTimedOut when it did not come in time.
    Transfer Receive(std::string& text, int milliseconds);

    // Send, then Receive.
    Transfer Ask(std::string_view text, std::string& reply, int milliseconds);

  private:
    platform::SocketHandle socket_ = platform::kInvalidSocket;
    bool networkStarted_ = false;
};

}  // namespace quarnelle::client
