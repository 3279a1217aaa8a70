#pragma once

#include "platform/socket.h"
#include "protocol/frame.h"

namespace quarnelle::bench {

// The least a lock-step client can do: whole frames out, whole frames in, no
// time limits, no socket options. It is the same against every server, so
// whatever differs between two measurements is the server's own cost.
class FrameClient {
  public:
    FrameClient() = default;
    ~FrameClient();
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    // Connects to this machine's loopback address.
    bool Connect(int port);

    bool Send(const Frame& frame);
    bool Receive(Frame* frame);

    // Send, then Receive.
    bool Ask(const Frame& frame, Frame* reply);

    // Waits until the server closes the connection, then closes it here.
    void AwaitClose();

  private:
    platform::SocketHandle socket_ = platform::kInvalidSocket;
};

}  // namespace quarnelle::bench
