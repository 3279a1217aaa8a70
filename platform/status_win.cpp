#include <windows.h>
#include <winsock2.h>

#include <string>

#include "platform/system_error.h"

namespace quarnelle::platform {

Status SystemError(const char* call, int code) {
    char buffer[512] = {};
    // In the user's language and the system's code page, as the rest of the
    // program's console output. The system's messages end in ".\r\n".
    DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    std::string reason(buffer, length < sizeof buffer ? length : 0);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    if (reason.empty()) reason = "error " + std::to_string(code);
    return Status::Failure(call, std::move(reason));
}

Status LastSystemError(const char* call) {
    return SystemError(call, static_cast<int>(::GetLastError()));
}

Status LastSocketError(const char* call) { return SystemError(call, ::WSAGetLastError()); }

}  // namespace quarnelle::platform
