#pragma once

#include <string>

// A server that serves several sessions at once gives each a slot, and each
// slot a work folder of its own: the tool's input and result files have
// fixed names, so two jobs in one folder would overwrite each other's.
namespace quarnelle {

constexpr int kHighestSessionLimit = 64;

// Slot 1 uses the work folder itself, so that a server serving one session
// at a time keeps the folder (and the log in it) it always had; slot k uses
// the folder "k" inside it, e.g. VELDAN_MOGUL_TEMP/2. Inside the private
// first folder no other account can make a slot's folder before the server
// does, as it could beside it in a shared temporary folder.
std::string SlotWorkFolder(const std::string& workFolder, int slot);

}  // namespace quarnelle
