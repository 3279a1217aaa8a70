#include "server/frame.h"

#include <algorithm>
#include <cstring>

namespace quarnelle {

std::string TextOfFrame(const Frame& frame) {
    // memchr rather than a loop: this runs for every frame received.
    const void* zero = std::memchr(frame.data(), '\0', frame.size());
    std::size_t length =
        zero != nullptr ? static_cast<const char*>(zero) - frame.data() : frame.size();
    return std::string(frame.data(), length);
}

std::vector<Frame> FramesOfText(const std::string& text) {
    std::size_t length = std::strlen(text.c_str());
    std::vector<Frame> frames;
    std::size_t offset = 0;
    // An empty text still travels as one frame of zero bytes.
    do {
        std::size_t count = std::min(kFrameSize, length - offset);
        Frame frame{};
        std::memcpy(frame.data(), text.data() + offset, count);
        frames.push_back(frame);
        offset += count;
    } while (offset < length);
    return frames;
}

}  // namespace quarnelle
