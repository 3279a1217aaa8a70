#include "bench/frame_client.h"

namespace quarnelle::bench {

Frame FrameOf(const std::string& text) { return FramesOfText(text).front(); }

FrameClient::~FrameClient() {
    if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
}

bool FrameClient::Connect(int port) {
    socket_ = platform::ConnectTcp("127.0.0.1", port);
    return socket_ != platform::kInvalidSocket;
}

bool FrameClient::Send(const Frame& frame) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        int count = platform::SendOnce(socket_, frame.data() + sent, frame.size() - sent);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

bool FrameClient::Receive(Frame* frame) {
    std::size_t received = 0;
    while (received < frame->size()) {
        int count =
            platform::ReceiveOnce(socket_, frame->data() + received, frame->size() - received);
        if (count <= 0) return false;
        received += static_cast<std::size_t>(count);
    }
    return true;
}

bool FrameClient::Ask(const Frame& frame, Frame* reply) { return Send(frame) && Receive(reply); }

void FrameClient::AwaitClose() {
    Frame rest;
    while (platform::ReceiveOnce(socket_, rest.data(), rest.size()) > 0) {
    }
    platform::CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
}

}  // namespace quarnelle::bench
