/*
 * Gives the registry helper for platforms without a registry: construction and destruction do
 * nothing, Usable stays true, and each setter only records a test failure.
 */
#include <gtest/gtest.h>

#include "tests/config/vendor_registry.h"

namespace quarnelle::testing {

VendorRegistry::VendorRegistry() = default;
VendorRegistry::~VendorRegistry() = default;

void VendorRegistry::SetValue(const std::string&, const std::string&, const std::string&, bool) {
    ADD_FAILURE() << "there is no registry on this platform";
}

void VendorRegistry::SetEntries(const std::string&, const std::string&) {
    ADD_FAILURE() << "there is no registry on this platform";
}

}  // namespace quarnelle::testing
