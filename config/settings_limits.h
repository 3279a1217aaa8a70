#pragma once

#include <cstddef>

// The bounds of the stored settings, shared by the settings store, the
// console server's config command and the settings dialog, so that what one
// accepts the others read back alike.
namespace quarnelle {

// The listening port when none, or no usable one, is stored.
constexpr int DefaultPort = 58466;

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

// Whether `number` may be stored and listened on as a port. Wide enough for
// every value a caller reads: an unsigned from a dialog box, a long from a
// file.
constexpr bool IsPortInRange(long long number) {
    return number >= kLowestPort && number <= kHighestPort;
}

// The longest first line read from each settings file: "Mogul.txt", and the
// numbers in "language.txt" and "port.txt".
constexpr std::size_t kToolPathReadLength = 258;
constexpr std::size_t kNumberReadLength = 14;

}  // namespace quarnelle
