/*
 * Keeps the vendor key in the current user's hive under the tests' control. The constructor
 * deletes the whole key tree unless the key exists without the marker value; in that case the
 * object is unusable and nothing is touched. Every SetValue first creates the vendor key and
 * writes the marker, so any tree the tests made is recognised and removed by the next constructor
 * or by the destructor. SetEntries builds on SetValue.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/config/vendor_registry.h"

namespace quarnelle::testing {

namespace {

constexpr const char* kVendorKey = "Software\\CCDC";
// Marks the vendor key as made by these tests, so that they never remove
// the entries of a real installation.
constexpr const char* kMarkerName = "QuarnelleTestEntries";

// True when the key opens for querying. `marked` is written only then, so callers preset it.
bool VendorKeyExists(bool& marked) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kVendorKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    // Only whether the marker exists is checked, never its value.
    marked =
        ::RegQueryValueExA(key, kMarkerName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return true;
}

}  // namespace

VendorRegistry::VendorRegistry() {
    bool marked = false;
    if (VendorKeyExists(marked) && !marked) {
        usable_ = false;
        return;
    }
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey);
}

VendorRegistry::~VendorRegistry() {
    if (usable_) ::RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey);
}

void VendorRegistry::SetValue(const std::string& subKey, const std::string& name,
                              const std::string& bytes, bool binary) {
    ASSERT_TRUE(usable_);
    HKEY vendor = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kVendorKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &vendor, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(vendor, kMarkerName, 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"),
                     4);
    ::RegCloseKey(vendor);

    // `subKey` is appended as is, so a non-empty one must begin with a backslash, as SetEntries
    // passes it.
    std::string keyName = std::string(kVendorKey) + subKey;
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << keyName;
    LONG result = ::RegSetValueExA(key, name.c_str(), 0, binary ? REG_BINARY : REG_SZ,
                                   reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size()));
    ::RegCloseKey(key);
    // The key is closed before this assert, so a failure does not leak the handle.
    ASSERT_EQ(result, ERROR_SUCCESS) << name;
}

void VendorRegistry::SetEntries(const std::string& version, const std::string& executable) {
    // With version "2.1" this writes "2.1" plus a zero as the latest version, then the executable
    // under the vendor key followed by the Mogul subkey and "2.1".
    SetValue("", "MogulLatestVersion", version + '\0');
    SetValue("\\Mogul\\" + version, "Executable", executable + '\0');
}

}  // namespace quarnelle::testing
