/*
 * Windows versions of the helpers in files.h, built on the code-page (A) Win32 calls. Existence
 * and folder checks read attributes; identity and special-file checks open a handle that reads
 * nothing and ask that handle. CreateUniqueFile tries random names with CREATE_NEW until one is
 * new, then wraps the handle in a C stream.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quarnelle::platform {

const char kPathSeparator = '\\';

std::string LastStreamError() { return std::strerror(errno); }

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder + kPathSeparator + name;
}

bool PathExists(const std::string& path) {
    return !path.empty() && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    if (path.empty()) return false;
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// A handle that reads nothing, only facts about the file or device.
HANDLE OpenForFacts(const std::string& path) {
    // Access 0 asks for no read or write rights. The share flags keep this from blocking anyone
    // who has the file open. FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
    return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool IsSpecialFile(const std::string& path) {
    // A folder is never special, and this check spares opening a handle.
    if (path.empty() || IsFolder(path)) return false;
    HANDLE handle = OpenForFacts(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    // FILE_TYPE_CHAR covers devices such as NUL or a console, and FILE_TYPE_PIPE covers pipes. A
    // disk file reports FILE_TYPE_DISK and counts as ordinary.
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool IdentifyFile(const std::string& path, FileIdentity& identity) {
    if (path.empty()) return false;
    HANDLE handle = OpenForFacts(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool read = ::GetFileInformationByHandle(handle, &information) != FALSE;
    ::CloseHandle(handle);
    if (!read) return false;
    identity.volume = information.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves: high 0x1 and low 0x5 give 0x100000005.
    identity.index = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                     information.nFileIndexLow;
    return true;
}

bool DeleteFileAt(const std::string& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

bool CreateFolders(const std::string& path) {
    if (path.empty()) return false;
    ::SHCreateDirectoryExA(nullptr, path.c_str(), nullptr);
    return IsFolder(path);
}

std::FILE* CreateUniqueFile(const std::string& prefix, std::string& createdPath) {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Differs between two programs started at once, and between two calls.
    unsigned long long seed = (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
                              ::GetTickCount64() ^ reinterpret_cast<std::uintptr_t>(&seed);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            // This is one linear congruential step. Bits 33 and up vary more than the low bits, so
            // they pick one of the 36 characters.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            name += kDigits[(seed >> 33) % (sizeof kDigits - 1)];
        }
        HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // Only a name clash is retried with six new characters. Any other error ends the call,
            // and so do 100 clashes.
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        const int descriptor =
            ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
        std::FILE* stream = descriptor < 0 ? nullptr : ::_fdopen(descriptor, "wb");
        if (stream == nullptr) {
            // Once _open_osfhandle succeeds, the descriptor owns the handle and only _close may
            // release it.
            if (descriptor < 0) {
                ::CloseHandle(handle);
            } else {
                ::_close(descriptor);
            }
            ::DeleteFileA(name.c_str());
            return nullptr;
        }
        createdPath = name;
        return stream;
    }
    return nullptr;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace quarnelle::platform
