#pragma once

#include <cstdint>

namespace quarnelle::bench {

// The most resident memory this process has held so far, in bytes (the
// high-water mark the system keeps); 0 when the system does not tell.
std::int64_t PeakResidentBytes();

}  // namespace quarnelle::bench
