#pragma once

#include "platform/status.h"

// The system's error codes turned into a Status, for the platform layer's
// own files only: code above it never sees errno, GetLastError() or
// WSAGetLastError(). The Last... forms must be called right after the call
// that failed, before anything else can change the thread's last error.
namespace quarnelle::platform {

// `code` as the system gives it: an errno value (POSIX), or a GetLastError
// or Winsock value (Windows). The reason is the system's message for it,
// without a line end or a final full stop; "error <code>" where the system
// has none.
Status SystemError(const char* call, int code);

// The thread's last error: errno (POSIX), GetLastError() (Windows).
Status LastSystemError(const char* call);

// The thread's last socket error: errno (POSIX), WSAGetLastError() (Windows).
Status LastSocketError(const char* call);

}  // namespace quarnelle::platform
