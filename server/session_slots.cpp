/*
 * Gives each session slot its work folder; any slot below 1 also gets the folder itself.
 */
#include "server/session_slots.h"

#include "platform/files.h"

namespace quarnelle {

std::string SlotWorkFolder(const std::string& workFolder, int slot) {
    if (slot <= 1) return workFolder;
    return platform::JoinPath(workFolder, std::to_string(slot));
}

}  // namespace quarnelle
