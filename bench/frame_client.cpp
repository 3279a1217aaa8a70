/*
 * A thin lock-step client around one owned socket. Ask chains Send and Receive, and any failure is
 * just false. AwaitClose drains and closes the socket and then marks it invalid, so the destructor
 * does not close it a second time.
 */
#include "bench/frame_client.h"

#include "protocol/frame_io.h"

namespace quarnelle::bench {

FrameClient::~FrameClient() {
    if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
}

bool FrameClient::Connect(int port) {
    // Only this machine is reached, through the loopback address.
    socket_ = platform::ConnectTcp("127.0.0.1", port);
    return socket_ != platform::kInvalidSocket;
}

bool FrameClient::Send(const Frame& frame) { return SendFrame(socket_, frame) == Transfer::kDone; }

bool FrameClient::Receive(Frame* frame) { return ReceiveFrame(socket_, frame) == Transfer::kDone; }

bool FrameClient::Ask(const Frame& frame, Frame* reply) { return Send(frame) && Receive(reply); }

void FrameClient::AwaitClose() {
    Frame rest;
    // Received bytes are discarded until the peer closes (0) or an error occurs (negative). A
    // frame serves as the buffer.
    while (platform::ReceiveOnce(socket_, rest.data(), rest.size()) > 0) {
    }
    platform::CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
}

}  // namespace quarnelle::bench
