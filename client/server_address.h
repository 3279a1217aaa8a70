#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::client {

constexpr int kDefaultPort = 58466;

// One server as a command line or QUARNELLE_SERVER names it.
struct ServerAddress {
    std::string host;  // a name or an address, IPv6 without brackets
    int port = kDefaultPort;
    int slots = 0;  // jobs at once on this server; 0: as -j says
};

// Reads "HOST", "[v6]", "HOST:PORT" or "[v6]:PORT", and with `withSlots`
// also any of these followed by "/N" (1 to 64 jobs at once). A bare IPv6
// address ("::1") is a host without a port. A missing port is
// `defaultPort`. False, with why in `why`, for anything else.
bool ParseServer(std::string_view text, int defaultPort, bool withSlots, ServerAddress& server,
                 std::string& why);

// A comma-separated list of servers, each as ParseServer reads it.
bool ParseServers(std::string_view text, int defaultPort, bool withSlots,
                  std::vector<ServerAddress>& servers, std::string& why);

// "host:port", or "[v6]:port", the form ParseServer reads back.
std::string ServerName(const std::string& host, int port);

}  // namespace quarnelle::client
