/*
 * Windows loaders for the version data: the running program's raw version resource, and its
 * LegalCopyright string, looked up through the version API under the first translation the program
 * lists. Each returns false or an empty string at the first failed step and reports nothing.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/program_version.h"

namespace quarnelle {

bool LoadProgramVersionBlock(std::vector<unsigned char>& block) {
    HMODULE module = ::GetModuleHandleA(nullptr);
    // The version resource is looked up under id 1; a program without one yields false.
    HRSRC resource = ::FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION);
    if (resource == nullptr) return false;
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The whole resource is copied, so ReadFileVersion can check its length and read within it.
    block.assign(bytes, bytes + ::SizeofResource(module, resource));
    return true;
}

std::string LoadProgramCopyright() {
    char path[MAX_PATH] = {};
    const DWORD pathLength = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (pathLength == 0 || pathLength >= MAX_PATH) return std::string();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return std::string();
    // VerQueryValueA writes converted strings into this buffer, so it must be
    // the one GetFileVersionInfoA filled, never the loaded resource itself.
    std::vector<char> info(size);
    if (!::GetFileVersionInfoA(path, 0, size, info.data())) return std::string();

    void* translation = nullptr;
    UINT translationLength = 0;
    if (!::VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &translation,
                          &translationLength) ||
        translationLength < 2 * sizeof(WORD)) {
        return std::string();
    }
    WORD languageAndCodePage[2];
    // Only the first entry is used, even when the program lists several translations.
    std::memcpy(languageAndCodePage, translation, sizeof languageAndCodePage);

    // Upper-case hexadecimal; the lookup ignores case, so a table stored
    // under "040904e4" is still found.
    char name[64];
    std::snprintf(name, sizeof name, "\\StringFileInfo\\%04X%04X\\LegalCopyright",
                  languageAndCodePage[0], languageAndCodePage[1]);
    void* value = nullptr;
    UINT valueLength = 0;
    if (!::VerQueryValueA(info.data(), name, &value, &valueLength) || value == nullptr) {
        return std::string();
    }
    const char* text = static_cast<const char*>(value);
    // strnlen stops at the terminating zero but never reads past `valueLength`.
    return std::string(text, ::strnlen(text, valueLength));
}

}  // namespace quarnelle
