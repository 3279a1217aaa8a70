#pragma once

#include <string>

namespace quarnelle::testing {

// The tool vendor's entries in the current user's registry, for the tests of
// the tool lookup. Every test starts and ends without them. Tests that use
// this share one registry and must not run at the same time.
class VendorRegistry {
  public:
    // Removes the entries an earlier test left; nothing where there is no registry.
    VendorRegistry();
    // Removes the entries this test made.
    ~VendorRegistry();
    VendorRegistry(const VendorRegistry&) = delete;
    VendorRegistry& operator=(const VendorRegistry&) = delete;

    // False when the entries of a real installation are there: the tests
    // leave those alone and skip.
    bool Usable() const { return usable_; }

    // Stores `bytes` exactly as given (no terminating zero is added) as
    // value `name` of key "Software\CCDC" followed by `subKey`, as text or
    // as binary data.
    void SetValue(const std::string& subKey, const std::string& name, const std::string& bytes,
                  bool binary = false);

    // Both entries, each a text with its terminating zero.
    void SetEntries(const std::string& version, const std::string& executable);

  private:
    bool usable_ = true;
};

}  // namespace quarnelle::testing
