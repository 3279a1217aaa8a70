#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The wire format: every message in either direction is one fixed-size frame
// carrying one byte-string text. Texts are never converted between character
// sets. Everything here is a pure function over bytes; frame_io.h moves
// frames over a socket.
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

// Which keyword a text is; kNone for any other text, a data line.
enum class Keyword { kNone, kVersion, kInsStart, kInsEnd, kCifStart, kCifEnd, kExecute, kEnd };

// Compares lengths before bytes, so a data line of another length costs one
// comparison per keyword.
Keyword KeywordOf(std::string_view text);

inline bool IsKeyword(std::string_view text) { return KeywordOf(text) != Keyword::kNone; }

// What `bytes` carry as a text: the bytes up to the first zero byte, or all
// of them when there is none.
std::string_view TextBeforeZero(std::string_view bytes);

// The text a received frame carries (TextBeforeZero of its bytes), as a view
// into the frame. The frame must have been zeroed before the receive (as
// ReceiveMessage does), so that a short receive leaves zero bytes behind
// what arrived.
inline std::string_view TextOf(const Frame& frame) {
    return TextBeforeZero(std::string_view(frame.data(), frame.size()));
}

// The same text as a string of its own, with no spare capacity, so that a
// line kept for a job costs no more than its bytes.
inline std::string TextOfFrame(const Frame& frame) { return std::string(TextOf(frame)); }

// How a text (already cut at its first zero byte) travels: one frame for a
// text of up to kFrameSize bytes, the empty text included; a longer text is
// spread over consecutive full frames, the last one holding the remainder,
// so that joining the texts of the frames in order gives the text back.
std::size_t FrameCount(std::string_view text);

// The part of such a text that frame number `index` (from 0, below
// FrameCount(text)) carries.
std::string_view FramePart(std::string_view text, std::size_t index);

// The frame holding the first kFrameSize bytes of `bytes` exactly as they
// are, zero bytes included, and zero bytes behind fewer.
Frame FrameOf(std::string_view bytes);

// Every frame that carries `text`, as FrameCount and FramePart lay them out.
// A text stops at its first zero byte.
std::vector<Frame> FramesOfText(std::string_view text);

}  // namespace quarnelle
