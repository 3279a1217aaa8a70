#include <windows.h>

#include <vector>

#include "config/tool_registry.h"

namespace quarnelle {

namespace {

// Room for each value read, terminator included.
constexpr DWORD kValueBufferSize = 1024;

// The value `name` of key `subKey` as text: the bytes the registry returned,
// up to the first zero byte if there is one. False when the key or the value
// is missing or the value does not fit the buffer.
bool ReadTextValue(const char* subKey, const char* name, std::string& text) {
    HKEY key = nullptr;
    // Reading is all that is needed, and the installer's key may not be
    // writable for the user.
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<char> buffer(kValueBufferSize, '\0');
    DWORD size = kValueBufferSize;
    LONG result = ::RegQueryValueExA(key, name, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(buffer.data()), &size);
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS || size > kValueBufferSize) return false;
    // A value stored without a terminating zero ends where its length says.
    std::string value(buffer.data(), size);
    text = value.substr(0, value.find('\0'));
    return true;
}

}  // namespace

bool FindToolInRegistry(std::string& path) {
    std::string version;
    if (!ReadTextValue("Software\\CCDC", "MogulLatestVersion", version)) return false;

    std::string subKey = "Software\\CCDC\\Mogul\\" + version;
    if (subKey.size() >= kValueBufferSize) return false;

    std::string executable;
    if (!ReadTextValue(subKey.c_str(), "Executable", executable)) return false;
    // An empty path would be stored and only refused at the next start; a
    // path cut to fit would name some other file.
    if (executable.empty() || executable.size() >= MAX_PATH) return false;

    path = executable;
    return true;
}

}  // namespace quarnelle
