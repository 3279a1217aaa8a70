#include "server/frame.h"

#include <algorithm>
#include <cstring>

namespace quarnelle {

std::string TextOfFrame(const Frame& frame) {
    const char* end = std::find(frame.begin(), frame.end(), '\0');
    return std::string(frame.begin(), end);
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
