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

// The sanitizers hold freed memory back (AddressSanitizer's quarantine) and
// keep shadow memory of their own, so memory grows there by design; the leak
// check of AddressSanitizer covers the same ground instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

}  // namespace quarnelle::testing
