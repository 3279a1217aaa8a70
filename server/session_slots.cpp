#include "server/session_slots.h"

namespace quarnelle {

std::string SlotWorkFolder(const std::string& workFolder, int slot) {
    if (slot <= 1) return workFolder;
    return workFolder + "-" + std::to_string(slot);
}

}  // namespace quarnelle
