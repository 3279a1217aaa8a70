#include "protocol/frame.h"

#include <algorithm>
#include <cstring>

namespace quarnelle {

Keyword KeywordOf(std::string_view text) {
    static constexpr struct {
        std::string_view text;
        Keyword keyword;
    } kKeywords[] = {
        {kKeywordVersion, Keyword::kVersion}, {kKeywordInsStart, Keyword::kInsStart},
        {kKeywordInsEnd, Keyword::kInsEnd},   {kKeywordCifStart, Keyword::kCifStart},
        {kKeywordCifEnd, Keyword::kCifEnd},   {kKeywordExecute, Keyword::kExecute},
        {kKeywordEnd, Keyword::kEnd},
    };
    for (const auto& entry : kKeywords) {
        if (text == entry.text) return entry.keyword;
    }
    return Keyword::kNone;
}

std::string_view TextBeforeZero(std::string_view bytes) {
    // memchr rather than find: this runs for every frame received.
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), '\0', bytes.size());
    if (zero == nullptr) return bytes;
    return bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
}

std::size_t FrameCount(std::string_view text) {
    // An empty text still travels as one frame of zero bytes.
    return text.empty() ? 1 : (text.size() + kFrameSize - 1) / kFrameSize;
}

std::string_view FramePart(std::string_view text, std::size_t index) {
    return text.substr(std::min(text.size(), index * kFrameSize), kFrameSize);
}

Frame FrameOf(std::string_view bytes) {
    Frame frame{};
    // An empty view may have no storage at all, which memcpy must not see.
    if (!bytes.empty()) {
        std::memcpy(frame.data(), bytes.data(), std::min(bytes.size(), frame.size()));
    }
    return frame;
}

std::vector<Frame> FramesOfText(std::string_view text) {
    text = TextBeforeZero(text);
    std::vector<Frame> frames;
    for (std::size_t i = 0, count = FrameCount(text); i < count; ++i) {
        frames.push_back(FrameOf(FramePart(text, i)));
    }
    return frames;
}

}  // namespace quarnelle
