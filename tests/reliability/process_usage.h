#pragma once

#include <cstddef>

// What this test process holds from the system, for checking that repeated
// work gives everything back.
namespace quarnelle::testing {

// Open file descriptors (POSIX) or handles (Windows) of this process.
std::size_t OpenHandleCount();

// Memory the process has been given: resident pages (POSIX) or private
// committed bytes (Windows; under Wine the commit charge).
std::size_t MemoryInUse();

}  // namespace quarnelle::testing
