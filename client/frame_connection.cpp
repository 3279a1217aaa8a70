#include "client/frame_connection.h"

namespace quarnelle::client {

FrameConnection::~FrameConnection() {
    Close();
    if (networkStarted_) platform::NetworkCleanup();
}

bool FrameConnection::Connect(const std::string& host, int port, int timeoutMilliseconds) {
    Close();
    if (!networkStarted_) networkStarted_ = platform::NetworkStartup();
    socket_ = platform::ConnectTcp(host, port, timeoutMilliseconds);
    return socket_ != platform::kInvalidSocket;
}

void FrameConnection::Close() {
    if (socket_ == platform::kInvalidSocket) return;
    platform::CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
}

Transfer FrameConnection::Send(const std::string& text) {
    std::vector<Frame> frames = FramesOfText(text);
    const Frame& frame = frames.front();
    std::size_t sent = 0;
    while (sent < frame.size()) {
        int count = platform::SendOnce(socket_, frame.data() + sent, frame.size() - sent);
        if (count <= 0) return Transfer::kBroken;
        sent += static_cast<std::size_t>(count);
    }
    return Transfer::kDone;
}

Transfer FrameConnection::Receive(std::string& text, int milliseconds) {
    platform::SetReceiveTimeout(socket_, milliseconds);
    Frame frame{};
    // The server sends whole frames, but TCP may hand them over in parts.
    std::size_t received = 0;
    while (received < frame.size()) {
        int count =
            platform::ReceiveOnce(socket_, frame.data() + received, frame.size() - received);
        if (count == 0) return Transfer::kBroken;
        if (count < 0)
            return platform::LastReceiveTimedOut() ? Transfer::kTimedOut : Transfer::kBroken;
        received += static_cast<std::size_t>(count);
    }
    text = TextOfFrame(frame);
    return Transfer::kDone;
}

Transfer FrameConnection::Ask(const std::string& text, std::string& reply, int milliseconds) {
    Transfer sent = Send(text);
    return sent == Transfer::kDone ? Receive(reply, milliseconds) : sent;
}

}  // namespace quarnelle::client
