#include "tests/reliability/process_usage.h"

#include <windows.h>

#include <psapi.h>

namespace quarnelle::testing {

std::size_t OpenHandleCount() {
    DWORD count = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
}

std::size_t MemoryInUse() {
    PROCESS_MEMORY_COUNTERS_EX counters;
    ZeroMemory(&counters, sizeof counters);
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(),
                                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters)) {
        return 0;
    }
    return counters.PrivateUsage;
}

}  // namespace quarnelle::testing
