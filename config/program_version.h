#pragma once

#include <string>
#include <vector>

// Where the running program's version information comes from on this
// platform. Only GetVersionInfo uses these.
namespace quarnelle {

// The program's version resource (number 1) as raw bytes; false when the
// program has none.
bool LoadProgramVersionBlock(std::vector<unsigned char>& block);

// The "LegalCopyright" line of the program's version information, uncut;
// empty when there is none.
std::string LoadProgramCopyright();

}  // namespace quarnelle
