#pragma once

#include <string_view>

#include "platform/socket.h"
#include "protocol/frame.h"

// Frames over a connected blocking socket. Two ways of receiving exist
// because the two ends differ: the server takes each receive call as one
// message, while clients collect whole frames, which TCP may hand over in
// parts. Every function reports what became of the frame; none keeps state.
namespace quarnelle {

enum class Transfer {
    kDone,
    kClosed,    // the peer closed the connection before a whole frame came
    kTimedOut,  // a receive ran past the socket's receive time limit
    kError,     // the connection failed
};

// The server's receive: zeroes `frame`, then makes ONE receive call of at
// most kFrameSize bytes into it. Whatever that call delivers is the message
// (TextOf gives its text): a part of a frame is not completed and nothing is
// kept for the next receive. kClosed when the call returned no bytes.
Transfer ReceiveMessage(platform::SocketHandle socket, Frame* frame);

// A client's receive: receive calls until all kFrameSize bytes of one frame
// have arrived.
Transfer ReceiveFrame(platform::SocketHandle socket, Frame* frame);

// Sends all kFrameSize bytes of `frame`, with further send calls for any
// part a call did not take. Never kClosed or kTimedOut.
Transfer SendFrame(platform::SocketHandle socket, const Frame& frame);

// Sends `text`, cut at its first zero byte, in the frames FramesOfText lays
// out, one after another without waiting for anything in between; stops at
// the first frame that fails. Builds no frame on the heap, so that a reply
// costs no allocation.
Transfer SendText(platform::SocketHandle socket, std::string_view text);

}  // namespace quarnelle
