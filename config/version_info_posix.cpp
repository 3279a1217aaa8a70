#include <cstdint>
#include <string>
#include <vector>

#include "config/program_version.h"
#include "resources/product.h"
#include "version.h"

namespace quarnelle {

namespace {

void AppendWord(std::vector<unsigned char>& block, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
        block.push_back(static_cast<unsigned char>(word >> shift));
    }
}

}  // namespace

// Without resources the version comes from the build definition, laid out
// as the start of a version resource so that it is read the same way.
bool LoadProgramVersionBlock(std::vector<unsigned char>& block) {
    block.assign(40, 0);
    AppendWord(block, 0xFEEF04BD);  // fixed file information signature
    AppendWord(block, 0x00010000);  // its structure version
    AppendWord(block, static_cast<std::uint32_t>(QUARNELLE_VERSION_MAJOR) << 16 |
                          static_cast<std::uint32_t>(QUARNELLE_VERSION_MINOR));
    AppendWord(block, static_cast<std::uint32_t>(QUARNELLE_VERSION_PATCH) << 16 |
                          static_cast<std::uint32_t>(QUARNELLE_VERSION_TWEAK));
    return true;
}

std::string LoadProgramCopyright() { return QUARNELLE_COPYRIGHT; }

}  // namespace quarnelle
