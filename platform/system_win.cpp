/*
 * Windows versions of the process and environment queries, built on the Win32 calls that work in
 * the system code page. Calls that fill a buffer are either asked first for the size they need or
 * retried with a larger buffer. A result that still does not fit counts as failure and gives empty
 * text or false. Several POSIX facts have fixed answers here.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/system.h"

namespace quarnelle::platform {

std::string TempFolder() {
    // With no buffer, GetTempPathA returns the size it needs, counting the terminating zero.
    DWORD size = ::GetTempPathA(0, nullptr);
    if (size == 0) return std::string();
    std::vector<char> buffer(size + 1, '\0');
    DWORD length = ::GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    // A length at or above the buffer size means the path grew between the two calls, so empty is
    // returned rather than a cut path.
    if (length == 0 || length >= buffer.size()) return std::string();
    return std::string(buffer.data(), length);
}

std::string ExecutablePath() {
    // The path may be longer than MAX_PATH; grow until it fits.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length =
            ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) return std::string(buffer.data(), length);
        // GetModuleFileNameA returns the full buffer size when it had to cut the path, so an equal
        // length means grow by ten and try again.
        buffer.resize(buffer.size() + 10);
    }
}

bool GetEnvironment(const std::string& name, std::string& value) {
    DWORD size = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0) {
        // Zero is both "not set" and "set to the empty text".
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        value.clear();
        return true;
    }
    std::vector<char> buffer(size, '\0');
    DWORD length = ::GetEnvironmentVariableA(name.c_str(), buffer.data(), size);
    // The value may have grown since its size was asked; a result that no longer fits reads as not
    // set.
    if (length >= size) return false;
    value.assign(buffer.data(), length);
    return true;
}

void SetEnvironment(const std::string& name, const std::string& value, bool unset) {
    ::SetEnvironmentVariableA(name.c_str(), unset ? nullptr : value.c_str());
}

bool UserInterfaceIsJapanese() { return ::GetUserDefaultUILanguage() == 0x0411; }

bool StandardErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

bool StandardErrorIsJournal() { return false; }

std::string LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (::localtime_s(&local, &now) != 0) return std::string();
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) != 0 ? text : "";
}

void UseBinaryStandardInput() { ::_setmode(::_fileno(stdin), _O_BINARY); }

void UseBinaryStandardOutput() { ::_setmode(::_fileno(stdout), _O_BINARY); }

// The Windows heap keeps freed memory for reuse by itself.
void KeepFreedMemoryForReuse() {}

bool RunsAsRoot() { return false; }

}  // namespace quarnelle::platform
