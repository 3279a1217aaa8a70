#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The wire format: every message in either direction is one fixed-size frame
// carrying one byte-string text. Texts are never converted between character
// sets.
namespace quarnelle {

constexpr std::size_t kFrameSize = 128;

// One message as it travels: a text shorter than the frame is followed by a
// zero byte and zero padding; a text that fills the frame has no terminator.
using Frame = std::array<char, kFrameSize>;

// Keywords a client sends. A received text matches only when it equals one
// of them byte for byte.
constexpr char kKeywordVersion[] = "MOGUL_VERSION";
constexpr char kKeywordInsStart[] = "MOGUL_INS_START";
constexpr char kKeywordInsEnd[] = "MOGUL_INS_END";
constexpr char kKeywordCifStart[] = "MOGUL_CIF_START";
constexpr char kKeywordCifEnd[] = "MOGUL_CIF_END";
constexpr char kKeywordExecute[] = "MOGUL_EXECUTE";
constexpr char kKeywordEnd[] = "MOGUL_END";

// Texts the server sends; the version reply is the version number in decimal.
constexpr char kReplyOk[] = "OK";
constexpr char kReplySuccess[] = "MOGUL_SUCCESS";
constexpr char kReplyLaunchFailed[] = "MOGUL_LAUNCH_FAILED";
constexpr char kReplyOutputFailed[] = "MOGUL_OUTPUT_FAILED";
constexpr char kReplyEnd[] = "MOGUL_END";

// Written to the session log only, never sent.
constexpr char kSocketErrorText[] = "MOGUL_SOCKET_ERROR";

// The text a received frame carries: its bytes up to the first zero byte, or
// all of them when there is none. The frame must have been zeroed before the
// receive, so that a short receive leaves zero bytes behind what arrived.
std::string TextOfFrame(const Frame& frame);

// The frames that carry `text`: one frame for a text of up to kFrameSize
// bytes; a longer text is spread over consecutive full frames, the last one
// holding the remainder, so that joining the texts of the frames in order
// gives `text` back. A text stops at its first zero byte.
std::vector<Frame> FramesOfText(const std::string& text);

}  // namespace quarnelle
