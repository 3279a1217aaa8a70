#include "tests/reliability/process_usage.h"

#include <windows.h>

#include <psapi.h>

#include <cstddef>
#include <vector>

namespace quarnelle::testing {

namespace {

// One entry of the system's handle table (NtQuerySystemInformation, class
// 16): the owner's process id in the low 16 bits of its first field.
struct SystemHandleEntry {
    ULONG owner;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};

struct SystemHandleTable {
    ULONG count;
    SystemHandleEntry entries[1];
};

constexpr int kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// This process's entries in the system's handle table, or 0 when the table
// cannot be read.
std::size_t HandlesInTheSystemTable() {
    using Query = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);
    FARPROC found = ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (found == nullptr) return 0;
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(found));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ULONG needed = 0;
        LONG status = query(kSystemHandleInformation, buffer.data(),
                            static_cast<ULONG>(buffer.size()), &needed);
        if (status == kInfoLengthMismatch && buffer.size() < (1u << 28)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return 0;
        break;
    }
    const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
    ULONG self = ::GetCurrentProcessId() & 0xFFFF;
    std::size_t count = 0;
    std::size_t fits =
        (buffer.size() - offsetof(SystemHandleTable, entries)) / sizeof(SystemHandleEntry);
    for (std::size_t i = 0; i < table->count && i < fits; ++i) {
        if ((table->entries[i].owner & 0xFFFF) == self) ++count;
    }
    return count;
}

}  // namespace

std::size_t OpenHandleCount() {
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) return count;
    // Wine answers the count with 0, but keeps the system's table.
    return HandlesInTheSystemTable();
}

std::size_t MemoryInUse() {
    PROCESS_MEMORY_COUNTERS_EX counters;
    ZeroMemory(&counters, sizeof counters);
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(),
                                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters)) {
        return 0;
    }
    // Wine leaves the private bytes at 0 and keeps the commit charge.
    if (counters.PrivateUsage > 0) return counters.PrivateUsage;
    return counters.PagefileUsage > 0 ? counters.PagefileUsage : counters.WorkingSetSize;
}

}  // namespace quarnelle::testing
