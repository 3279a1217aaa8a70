/*
 * Reads a comma-separated list of IPv4 and IPv6 networks and matches peer addresses against it.
 * Parse trims the list and takes "all" alone as everyone, stored as an empty network list. Each
 * other item goes to ParseNetwork, which parses the address and an optional prefix length, refuses
 * bits set after the prefix, and folds IPv4-mapped networks into IPv4 ones. Allows unmaps the peer
 * the same way before comparing prefixes, and Describe writes the list back in the form Parse
 * reads.
 */
#include "server/address_filter.h"

#include <cstring>
#include <utility>

namespace quarnelle {

namespace {

constexpr char kEveryone[] = "all";

// IPv4-mapped IPv6 addresses, ::ffff:a.b.c.d, share their first 96 bits.
constexpr int kMappedPrefixLength = 96;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string WithoutBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Decimal digits only, so that "+8", " 8" and "8x" are refused rather than
// read as far as they go.
bool ParsePrefixLength(const std::string& text, int highest, int& length) {
    // Three digits at most keep the number far from int overflow before the range check.
    if (text.empty() || text.size() > 3) return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number > highest) return false;
    length = number;
    return true;
}

bool SamePrefix(const platform::IpAddress& a, const platform::IpAddress& b, int prefixLength) {
    // For a prefix of 20, two whole bytes are compared, and the top four bits of the third byte
    // are compared under the mask 0xF0.
    const int wholeBytes = prefixLength / 8;
    if (std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(wholeBytes)) != 0) return false;
    const int restBits = prefixLength % 8;
    if (restBits == 0) return true;
    const unsigned mask = (0xFFu << (8 - restBits)) & 0xFFu;
    return ((a.bytes[wholeBytes] ^ b.bytes[wholeBytes]) & mask) == 0;
}

platform::IpAddress Masked(const platform::IpAddress& address, int prefixLength) {
    platform::IpAddress masked = address;
    for (int bit = prefixLength; bit < address.BitCount(); ++bit) {
        masked.bytes[bit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
    }
    return masked;
}

std::string DescribeNetwork(const AllowedNetwork& network) {
    std::string text = platform::FormatIpAddress(network.network);
    // A full-length prefix is a single address, written without "/".
    if (network.prefixLength != network.network.BitCount()) {
        text += "/" + std::to_string(network.prefixLength);
    }
    return text;
}

bool ParseNetwork(const std::string& item, AllowedNetwork& network, std::string& error) {
    const std::size_t slash = item.find('/');
    // Without a slash, substr up to npos keeps the whole item.
    const std::string addressText = item.substr(0, slash);
    platform::IpAddress address;
    if (!platform::ParseIpAddress(addressText, address)) {
        error = Quoted(addressText) + " is not an IPv4 or IPv6 address";
        return false;
    }
    // No prefix length means the network is the one address.
    int prefixLength = address.BitCount();
    if (slash != std::string::npos &&
        !ParsePrefixLength(item.substr(slash + 1), address.BitCount(), prefixLength)) {
        error = Quoted(item) + ": the prefix length of an " + (address.isIpv6 ? "IPv6" : "IPv4") +
                " network is a number from 0 to " + std::to_string(address.BitCount());
        return false;
    }
    // Most likely a typing error, of the address or of the length; taking
    // either guess could allow more than was meant.
    const AllowedNetwork masked{Masked(address, prefixLength), prefixLength};
    if (std::memcmp(masked.network.bytes, address.bytes, sizeof address.bytes) != 0) {
        error = Quoted(item) + " has bits set after its prefix: the network is " +
                DescribeNetwork(masked);
        return false;
    }
    const platform::IpAddress unmapped = platform::WithoutIpv4Mapping(address);
    if (!unmapped.isIpv6 && address.isIpv6 && prefixLength >= kMappedPrefixLength) {
        network = AllowedNetwork{unmapped, prefixLength - kMappedPrefixLength};
    } else {
        network = masked;
    }
    return true;
}

}  // namespace

bool AddressFilter::Parse(const std::string& list, AddressFilter& filter, std::string& error) {
    const std::string whole = WithoutBlanks(list);
    if (whole.empty()) {
        error = "the list of allowed addresses is empty (\"all\" allows everyone)";
        return false;
    }
    if (whole == kEveryone) {
        filter.networks_.clear();
        return true;
    }
    std::vector<AllowedNetwork> networks;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = whole.find(',', start);
        // When no comma follows, comma - start is huge and substr takes the rest of the list.
        const std::string item = WithoutBlanks(whole.substr(start, comma - start));
        if (item.empty()) {
            error = "empty item in the list " + Quoted(whole);
            return false;
        }
        if (item == kEveryone) {
            error = Quoted(whole) + ": \"all\" cannot be combined with addresses";
            return false;
        }
        AllowedNetwork network;
        if (!ParseNetwork(item, network, error)) return false;
        networks.push_back(network);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Assigned only once every item has parsed, so a failure leaves the filter as it was.
    filter.networks_ = std::move(networks);
    return true;
}

bool AddressFilter::Allows(const platform::IpAddress& peer) const {
    if (networks_.empty()) return true;
    const platform::IpAddress address = platform::WithoutIpv4Mapping(peer);
    for (const AllowedNetwork& network : networks_) {
        // The family check is needed because SamePrefix compares raw bytes, and an IPv4 network
        // must not match the first bytes of an IPv6 address.
        if (network.network.isIpv6 == address.isIpv6 &&
            SamePrefix(network.network, address, network.prefixLength)) {
            return true;
        }
    }
    return false;
}

std::string AddressFilter::Describe() const {
    // An empty list stands for everyone, matching what Parse stores for "all".
    if (networks_.empty()) return kEveryone;
    std::string text;
    for (const AllowedNetwork& network : networks_) {
        if (!text.empty()) text += ",";
        text += DescribeNetwork(network);
    }
    return text;
}

}  // namespace quarnelle
