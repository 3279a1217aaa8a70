/*
 * Carries text to and from the server in whole frames over one TCP socket: Connect opens it, Send
 * and Receive turn text into a frame and back, and Ask joins them. The destructor closes the
 * socket and undoes the network startup only if that startup succeeded.
 */
#include "client/frame_connection.h"

namespace quarnelle::client {

FrameConnection::~FrameConnection() {
    Close();
    if (networkStarted_) platform::NetworkCleanup();
}

bool FrameConnection::Connect(const std::string& host, int port, int timeoutMilliseconds,
                              platform::ConnectError* error) {
    Close();
    // A failed startup is tried again on the next Connect; cleanup at destruction runs only after
    // a startup that succeeded.
    if (!networkStarted_) networkStarted_ = platform::NetworkStartup();
    socket_ = platform::ConnectTcp(host, port, timeoutMilliseconds, error);
    return socket_ != platform::kInvalidSocket;
}

void FrameConnection::Close() {
    if (socket_ == platform::kInvalidSocket) return;
    platform::CloseSocket(socket_);
    socket_ = platform::kInvalidSocket;
}

Transfer FrameConnection::Send(std::string_view text) {
    return SendFrame(socket_, FrameOf(TextBeforeZero(text)));
}

Transfer FrameConnection::Receive(std::string& text, int milliseconds) {
    platform::SetReceiveTimeout(socket_, milliseconds);
    // The server sends whole frames, but TCP may hand them over in parts.
    Frame frame;
    Transfer received = ReceiveFrame(socket_, &frame);
    if (received == Transfer::kDone) text = TextOfFrame(frame);
    return received;
}

Transfer FrameConnection::Ask(std::string_view text, std::string& reply, int milliseconds) {
    Transfer sent = Send(text);
    // A failed send is returned as it is, without waiting for a reply.
    return sent == Transfer::kDone ? Receive(reply, milliseconds) : sent;
}

}  // namespace quarnelle::client
