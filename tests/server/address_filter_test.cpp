/*
 * Tests a filter that reads a comma-separated list of IPv4 and IPv6 addresses and networks, or the
 * word "all", and then says whether a peer address may connect. The match cases parse one list and
 * ask about one peer. The round-trip test checks that Describe gives a canonical list that parses
 * back to the same text. The error cases check the exact message and that a refused Parse leaves
 * the filter it was given as it was. A filter that was never parsed allows everyone.
 */
#include "server/address_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"

namespace quarnelle {
namespace {

// A text that does not parse marks the test failed and names the text, but does not stop it, so a
// mistyped peer in a case table shows up as a named failure.
platform::IpAddress Address(const std::string& text) {
    platform::IpAddress address;
    EXPECT_TRUE(platform::ParseIpAddress(text, address)) << text;
    return address;
}

// ---------------------------------------------------------------------------
// Who gets in.

struct MatchCase {
    // Becomes the suffix of the generated test name, so it must be unique and made only of
    // letters, digits and underscores.
    const char* name;
    // The text given to Parse, exactly as a user would type it.
    const char* list;
    const char* peer;
    // Whether Allows must accept the peer.
    bool allowed;
};

// Makes gtest print only the case name when a case fails, instead of the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class AddressFilterMatch : public ::testing::TestWithParam<MatchCase> {};

// Parse must succeed before Allows is asked, so a case with a bad list stops there and is not
// reported as a wrong match.
TEST_P(AddressFilterMatch, AllowsExactlyThePeersInItsNetworks) {
    const MatchCase& c = GetParam();
    AddressFilter filter;
    std::string error;
    ASSERT_TRUE(AddressFilter::Parse(c.list, filter, error)) << error;
    EXPECT_EQ(filter.Allows(Address(c.peer)), c.allowed) << c.list << " / " << c.peer;
}

const MatchCase kMatchCases[] = {
    {"ListedAddress", "127.0.0.1", "127.0.0.1", true},
    {"NeighbourOfListedAddress", "127.0.0.1", "127.0.0.2", false},
    {"LaterItemWithBlanks", "10.0.0.1 , 192.168.1.5", "192.168.1.5", true},
    {"Everyone", "all", "203.0.113.9", true},
    {"EveryoneOverIpv6", "all", "2001:db8::1", true},
    // Prefix lengths at their ends and off the byte boundaries.
    {"Ipv4SlashZeroTakesAnyIpv4", "0.0.0.0/0", "203.0.113.9", true},
    {"Ipv4SlashZeroTakesNoIpv6", "0.0.0.0/0", "::1", false},
    {"Slash32IsOneAddress", "10.1.2.3/32", "10.1.2.3", true},
    {"Slash32RefusesTheNext", "10.1.2.3/32", "10.1.2.4", false},
    {"Slash12LastInside", "172.16.0.0/12", "172.31.255.255", true},
    {"Slash12FirstAfter", "172.16.0.0/12", "172.32.0.0", false},
    {"Slash12LastBefore", "172.16.0.0/12", "172.15.255.255", false},
    {"Slash16", "10.1.0.0/16", "10.1.200.7", true},
    // IPv6.
    {"Ipv6Loopback", "::1", "::1", true},
    {"Ipv6LoopbackRefusesTheNext", "::1", "::2", false},
    {"Ipv6Slash8Inside", "fd00::/8", "fdff:1::5", true},
    {"Ipv6Slash8Outside", "fd00::/8", "fe00::1", false},
    {"Ipv6Slash33Inside", "2001:db8:8000::/33", "2001:db8:ffff::1", true},
    {"Ipv6Slash33Outside", "2001:db8:8000::/33", "2001:db8:7fff::1", false},
    {"Ipv6Slash128", "2001:db8::1/128", "2001:db8::1", true},
    {"Ipv6Slash128RefusesTheNext", "2001:db8::1/128", "2001:db8::2", false},
    {"Ipv6SlashZeroTakesAnyIpv6", "::/0", "2001:db8::1", true},
    {"Ipv6SlashZeroTakesNoIpv4", "::/0", "10.0.0.1", false},
    // The same leading bits in the other family make another address.
    {"Ipv4ItemAndIpv6PeerWithItsBits", "10.0.0.1", "a00:1::", false},
    {"Ipv6ItemAndIpv4PeerWithItsBits", "a00:1::/32", "10.0.0.1", false},
    // A dual-stack socket shows IPv4 peers mapped; they are IPv4 peers.
    {"MappedPeerInIpv4Network", "10.0.0.0/8", "::ffff:10.1.2.3", true},
    {"MappedPeerOutsideIpv4Network", "10.0.0.0/8", "::ffff:11.0.0.1", false},
    {"MappedPeerIsNotIpv6", "::/0", "::ffff:10.1.2.3", false},
    {"MappedItemTakesIpv4Peer", "::ffff:10.0.0.0/104", "10.200.0.1", true},
    {"MappedItemRefusesOtherIpv4Peer", "::ffff:10.0.0.0/104", "11.0.0.1", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, AddressFilterMatch, ::testing::ValuesIn(kMatchCases),
                         [](const ::testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.name);
                         });

// With no list given, Allows takes both address families and Describe reports the same word that
// Parse reads.
TEST(AddressFilter, EmptyFilterAllowsEveryone) {
    AddressFilter filter;
    EXPECT_TRUE(filter.AllowsEveryone());
    EXPECT_TRUE(filter.Allows(Address("198.51.100.1")));
    EXPECT_TRUE(filter.Allows(Address("2001:db8::1")));
    EXPECT_EQ(filter.Describe(), "all");
}

// What the config command stores must read back as the same filter.
TEST(AddressFilter, DescribesItsListInTheFormItReads) {
    struct {
        const char* typed;
        const char* described;
    } const cases[] = {
        {" 127.0.0.1, 10.1.0.0/16,::1 ,FD00::/8 ", "127.0.0.1,10.1.0.0/16,::1,fd00::/8"},
        {"10.1.2.3/32,2001:db8:0:0:0:0:0:1/128", "10.1.2.3,2001:db8::1"},
        {"::ffff:10.0.0.0/104,::ffff:192.0.2.1", "10.0.0.0/8,192.0.2.1"},
        {"0.0.0.0/0,::/0", "0.0.0.0/0,::/0"},
        {"all", "all"},
    };
    // Each description is parsed a second time and must come out unchanged, so storing Describe's
    // output and reading it back gives the same filter.
    for (const auto& c : cases) {
        AddressFilter filter;
        std::string error;
        ASSERT_TRUE(AddressFilter::Parse(c.typed, filter, error)) << c.typed << ": " << error;
        EXPECT_EQ(filter.Describe(), c.described) << c.typed;
        AddressFilter again;
        ASSERT_TRUE(AddressFilter::Parse(filter.Describe(), again, error)) << error;
        EXPECT_EQ(again.Describe(), c.described);
    }
}

// ---------------------------------------------------------------------------
// Lists that are refused: the message names the fault, the filter stays.

struct ParseErrorCase {
    // Suffix of the generated test name.
    const char* name;
    const char* list;
    // The whole message that Parse must write, compared exactly.
    const char* error;
};

void PrintTo(const ParseErrorCase& c, std::ostream* out) { *out << c.name; }

class AddressFilterParseError : public ::testing::TestWithParam<ParseErrorCase> {};

// The error string is reused across both Parse calls, so the check at the end sees only what the
// refused call wrote.
TEST_P(AddressFilterParseError, NamesTheFaultAndKeepsTheFilter) {
    const ParseErrorCase& c = GetParam();
    AddressFilter filter;
    std::string error;
    // The filter first holds one known address, so the check below can tell a kept filter from one
    // that was cleared or half filled by the refused list.
    ASSERT_TRUE(AddressFilter::Parse("192.0.2.1", filter, error));

    EXPECT_FALSE(AddressFilter::Parse(c.list, filter, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(filter.Describe(), "192.0.2.1");
}

const ParseErrorCase kParseErrorCases[] = {
    {"Empty", "", "the list of allowed addresses is empty (\"all\" allows everyone)"},
    {"OnlyBlanks", "  ", "the list of allowed addresses is empty (\"all\" allows everyone)"},
    {"EmptyItemInside", "10.0.0.1,,::1", "empty item in the list \"10.0.0.1,,::1\""},
    {"EmptyItemAtTheEnd", "10.0.0.1,", "empty item in the list \"10.0.0.1,\""},
    {"BlankItem", "10.0.0.1, ,::1", "empty item in the list \"10.0.0.1, ,::1\""},
    {"OctetTooLarge", "10.0.0.300", "\"10.0.0.300\" is not an IPv4 or IPv6 address"},
    {"ShortIpv4", "127.1", "\"127.1\" is not an IPv4 or IPv6 address"},
    {"HostName", "::1,example.com", "\"example.com\" is not an IPv4 or IPv6 address"},
    {"WithPort", "127.0.0.1:80", "\"127.0.0.1:80\" is not an IPv4 or IPv6 address"},
    {"Bracketed", "[::1]", "\"[::1]\" is not an IPv4 or IPv6 address"},
    {"BadIpv6", "fd00:::1", "\"fd00:::1\" is not an IPv4 or IPv6 address"},
    {"BadAddressBeforePrefix", "10.0.0.256/8", "\"10.0.0.256\" is not an IPv4 or IPv6 address"},
    {"Ipv4PrefixTooLong", "10.0.0.0/33",
     "\"10.0.0.0/33\": the prefix length of an IPv4 network is a number from 0 to 32"},
    {"Ipv6PrefixTooLong", "fd00::/129",
     "\"fd00::/129\": the prefix length of an IPv6 network is a number from 0 to 128"},
    {"PrefixMissing", "10.0.0.0/",
     "\"10.0.0.0/\": the prefix length of an IPv4 network is a number from 0 to 32"},
    {"PrefixNegative", "10.0.0.0/-1",
     "\"10.0.0.0/-1\": the prefix length of an IPv4 network is a number from 0 to 32"},
    {"PrefixWithSign", "10.0.0.0/+8",
     "\"10.0.0.0/+8\": the prefix length of an IPv4 network is a number from 0 to 32"},
    {"PrefixNotANumber", "fd00::/8x",
     "\"fd00::/8x\": the prefix length of an IPv6 network is a number from 0 to 128"},
    {"TwoPrefixes", "10.0.0.0/8/8",
     "\"10.0.0.0/8/8\": the prefix length of an IPv4 network is a number from 0 to 32"},
    // A guess either way could allow more than was meant.
    {"Ipv4HostBitsSet", "10.1.2.3/16",
     "\"10.1.2.3/16\" has bits set after its prefix: the network is 10.1.0.0/16"},
    {"Ipv6HostBitsSet", "fd12::1/8",
     "\"fd12::1/8\" has bits set after its prefix: the network is fd00::/8"},
    {"AllAmongAddresses", "10.0.0.1,all",
     "\"10.0.0.1,all\": \"all\" cannot be combined with addresses"},
};

// The generated names come from the case names, as in the match suite.
INSTANTIATE_TEST_SUITE_P(Cases, AddressFilterParseError, ::testing::ValuesIn(kParseErrorCases),
                         [](const ::testing::TestParamInfo<ParseErrorCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quarnelle
