#include "platform/private_folder.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/files.h"

namespace quarnelle::platform {

namespace {

// A handle made without security attributes is not inheritable, so the tool
// started while a session's log is open never holds it.
// Takes over the handle: it ends up in the stream, or closed.
UniqueFile StreamOf(HANDLE handle, int flags, const char* mode) {
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor =
        ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_TEXT);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    UniqueFile stream(::_fdopen(descriptor, mode));
    if (stream == nullptr) ::_close(descriptor);
    return stream;
}

}  // namespace

PrivateFolder::~PrivateFolder() = default;

bool PrivateFolder::Open(const std::string& path, std::string* problem) {
    path_ = path;
    open_ = !path.empty() && (PathExists(path) || CreateFolders(path));
    if (!open_ && problem != nullptr) *problem = "work folder " + path + " cannot be created";
    return open_;
}

bool PrivateFolder::IsOpen() const { return open_; }

UniqueFile PrivateFolder::CreateForWriting(const char* name) const {
    if (!open_) return nullptr;
    const std::string file = JoinPath(path_, name);
    ::DeleteFileA(file.c_str());
    // Shared as the C library's own fopen shares, so people can read the log.
    HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return StreamOf(handle, _O_WRONLY, "w");
}

UniqueFile PrivateFolder::OpenForReading(const char* name) const {
    if (!open_) return nullptr;
    const std::string file = JoinPath(path_, name);
    HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return nullptr;
    }
    return StreamOf(handle, _O_RDONLY, "r");
}

bool PrivateFolder::Remove(const char* name) const {
    return open_ && ::DeleteFileA(JoinPath(path_, name).c_str()) != FALSE;
}

}  // namespace quarnelle::platform
