/*
 * Reads this process's open descriptors and resident memory from /proc/self, so the reliability
 * tests can compare them before and after repeated work.
 */
#include "tests/reliability/process_usage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quarnelle::testing {

std::size_t OpenHandleCount() {
    std::error_code error;
    std::size_t count = 0;
    // An error stops the count early rather than throwing, so a partial count is returned.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    // The iteration's own descriptor was counted too.
    return count > 0 ? count - 1 : 0;
}

std::size_t MemoryInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    // The second field of statm is resident pages; if the file cannot be read, resident stays 0
    // and so does the result.
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace quarnelle::testing
