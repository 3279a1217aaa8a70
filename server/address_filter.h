#pragma once

#include <string>
#include <vector>

#include "platform/socket.h"

// Who may connect: a list of IPv4 and IPv6 networks, written as
// "127.0.0.1,10.1.0.0/16,::1,fd00::/8", or everyone.
namespace quarnelle {

// One network of the list: the addresses whose first `prefixLength` bits
// equal those of `network`; the bits after them are zero in `network`.
struct AllowedNetwork {
    platform::IpAddress network;
    int prefixLength = 0;
};

class AddressFilter {
  public:
    // Allows everyone.
    AddressFilter() = default;

    // Reads a list: items separated by commas, blanks around them ignored,
    // each an address (a network of that one address) or an address, "/" and
    // a prefix length of 0 to 32 (IPv4) or 0 to 128 (IPv6). The list "all"
    // alone allows everyone. An IPv4-mapped IPv6 network of at least 96 bits
    // is read as the IPv4 network it stands for, since peers that arrive
    // mapped are matched as IPv4. No names are looked up.
    //
    // On failure returns false, leaves `filter` as it was and sets `error`
    // to one sentence that quotes the item at fault (the whole list when
    // the fault is the list's shape).
    static bool Parse(const std::string& list, AddressFilter& filter, std::string& error);

    bool AllowsEveryone() const { return networks_.empty(); }

    // Whether `peer` lies in one of the networks. IPv4 networks match IPv4
    // peers and IPv4-mapped IPv6 peers only; IPv6 networks match the other
    // IPv6 peers only.
    bool Allows(const platform::IpAddress& peer) const;

    // The list in the form Parse reads, with each network written the usual
    // way ("10.1.0.0/16", "fd00::/8", "::1" for a single address); "all"
    // for everyone.
    std::string Describe() const;

  private:
    std::vector<AllowedNetwork> networks_;
};

}  // namespace quarnelle
