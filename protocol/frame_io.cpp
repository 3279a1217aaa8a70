/*
 * Moves frames over a blocking socket with the platform's single receive and send calls.
 * ReceiveMessage takes whatever one receive call brings, while ReceiveFrame and SendFrame loop
 * until all kFrameSize bytes have moved. SendText cuts a text into frame parts and sends each
 * through SendFrame. FailedReceive sorts a receive that delivered nothing into closed, timed out
 * or error.
 */
#include "protocol/frame_io.h"

namespace quarnelle {

namespace {

// What a receive call that delivered nothing means.
Transfer FailedReceive(int count) {
    // A count of zero is the peer's orderly close; a negative count is a failure, told apart by
    // what the platform recorded for the last receive.
    if (count == 0) return Transfer::kClosed;
    return platform::LastReceiveTimedOut() ? Transfer::kTimedOut : Transfer::kError;
}

}  // namespace

Transfer ReceiveMessage(platform::SocketHandle socket, Frame* frame) {
    // Zeroing first leaves zero bytes behind a short receive, which is what TextOf needs to find
    // the text's end.
    frame->fill('\0');
    int count = platform::ReceiveOnce(socket, frame->data(), frame->size());
    return count > 0 ? Transfer::kDone : FailedReceive(count);
}

Transfer ReceiveFrame(platform::SocketHandle socket, Frame* frame) {
    std::size_t received = 0;
    while (received < frame->size()) {
        int count =
            platform::ReceiveOnce(socket, frame->data() + received, frame->size() - received);
        if (count <= 0) return FailedReceive(count);
        received += static_cast<std::size_t>(count);
    }
    return Transfer::kDone;
}

Transfer SendFrame(platform::SocketHandle socket, const Frame& frame) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        int count = platform::SendOnce(socket, frame.data() + sent, frame.size() - sent);
        if (count <= 0) return Transfer::kError;
        sent += static_cast<std::size_t>(count);
    }
    return Transfer::kDone;
}

Transfer SendText(platform::SocketHandle socket, std::string_view text) {
    // Cutting at the first zero byte here makes FrameCount and FramePart lay out the same text
    // that a receiver's TextOf will see.
    text = TextBeforeZero(text);
    for (std::size_t i = 0, count = FrameCount(text); i < count; ++i) {
        Transfer sent = SendFrame(socket, FrameOf(FramePart(text, i)));
        if (sent != Transfer::kDone) return sent;
    }
    return Transfer::kDone;
}

}  // namespace quarnelle
