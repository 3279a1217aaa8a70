/*
 * Returns the process's peak working set from GetProcessMemoryInfo, in bytes, or 0 when the call
 * fails.
 */
#include "bench/peak_memory.h"

#include <windows.h>
// Needs the types windows.h declares.
#include <psapi.h>

namespace quarnelle::bench {

std::int64_t PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    // The call needs the size filled in before it fills the rest.
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<std::int64_t>(counters.PeakWorkingSetSize);
}

}  // namespace quarnelle::bench
