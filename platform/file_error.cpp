#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace quarnelle::platform {

// Both systems' C libraries keep errno for their own stream calls.
std::string LastFileErrorReason() {
    const int code = errno;
    return code == 0 ? std::string("unknown reason") : std::string(std::strerror(code));
}

}  // namespace quarnelle::platform
