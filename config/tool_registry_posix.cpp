#include "config/tool_registry.h"

namespace quarnelle {

// Where there is no registry, the lookup always fails and leaves the path untouched.
bool FindToolInRegistry(std::string&) { return false; }

}  // namespace quarnelle
