#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_error.h"

namespace quarnelle::platform {

namespace {

// glibc's strerror_r returns the text (which may not be in the buffer);
// the POSIX one fills the buffer and returns 0. Whichever the headers
// declare is the one that compiles here.
[[maybe_unused]] const char* MessageOf(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* MessageOf(const char* result, const char*) { return result; }

}  // namespace

Status SystemError(const char* call, int code) {
    char buffer[256] = {};
    const char* message = MessageOf(::strerror_r(code, buffer, sizeof buffer), buffer);
    std::string reason = message != nullptr ? message : "";
    if (reason.empty()) reason = "error " + std::to_string(code);
    return Status::Failure(call, std::move(reason));
}

Status LastSystemError(const char* call) { return SystemError(call, errno); }

Status LastSocketError(const char* call) { return SystemError(call, errno); }

}  // namespace quarnelle::platform
