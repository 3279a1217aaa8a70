#include "config/version_info.h"

#include <cstdint>
#include <cstdio>

#include "config/program_version.h"

namespace quarnelle {

namespace {

// The fixed file information starts at byte 40, after the 6-byte block
// header and the padded key "VS_VERSION_INFO"; its file version follows the
// signature and the structure version.
constexpr std::size_t kFileVersionMsOffset = 48;
// The low half of the file version, the four bytes right after the high half.
constexpr std::size_t kFileVersionLsOffset = 52;

// Joins four bytes, least significant first: bytes 00 00 02 00 give 0x00020000.
std::uint32_t LittleEndianWord(const std::vector<unsigned char>& block, std::size_t offset) {
    return static_cast<std::uint32_t>(block[offset]) |
           static_cast<std::uint32_t>(block[offset + 1]) << 8 |
           static_cast<std::uint32_t>(block[offset + 2]) << 16 |
           static_cast<std::uint32_t>(block[offset + 3]) << 24;
}

}  // namespace

void ReadFileVersion(const std::vector<unsigned char>* block, std::string& dottedVersion,
                     int* versionNumber) {
    // The last word read ends at byte 56, so a shorter block counts as unknown and `versionNumber`
    // keeps its old value.
    if (block == nullptr || block->size() < kFileVersionLsOffset + 4) {
        dottedVersion = kUnknownVersion;
        return;
    }
    const std::uint32_t mostSignificant = LittleEndianWord(*block, kFileVersionMsOffset);
    const std::uint32_t leastSignificant = LittleEndianWord(*block, kFileVersionLsOffset);
    const int major = static_cast<int>(mostSignificant >> 16);
    char dotted[32];
    std::snprintf(
        dotted, sizeof dotted, "%d.%d.%d.%d", major, static_cast<int>(mostSignificant & 0xFFFF),
        static_cast<int>(leastSignificant >> 16), static_cast<int>(leastSignificant & 0xFFFF));
    dottedVersion = dotted;
    if (versionNumber != nullptr) *versionNumber = major;
}

int GetVersionInfo(std::string& dottedVersion, std::string* copyright, int* versionNumber) {
    std::vector<unsigned char> block;
    const bool found = LoadProgramVersionBlock(block);
    ReadFileVersion(found ? &block : nullptr, dottedVersion, versionNumber);
    if (copyright != nullptr) {
        *copyright = LoadProgramCopyright();
        // A line longer than 255 bytes is cut to its first 255 bytes.
        if (copyright->size() > kMaxCopyrightLength) copyright->resize(kMaxCopyrightLength);
    }
    return 0;
}

}  // namespace quarnelle
