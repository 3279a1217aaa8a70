/*
 * Reads VmHWM from /proc/self/status, given in kilobytes, and multiplies it by 1024. It returns 0
 * when the file cannot be opened or holds no such line.
 */
#include "bench/peak_memory.h"

#include <cstdio>
#include <cstring>

namespace quarnelle::bench {

std::int64_t PeakResidentBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    long long kilobytes = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            // For example, "VmHWM:   5120 kB" gives 5120 * 1024 = 5242880.
            std::sscanf(line + 6, "%lld", &kilobytes);
            break;
        }
    }
    std::fclose(status);
    return kilobytes * 1024;
}

}  // namespace quarnelle::bench
