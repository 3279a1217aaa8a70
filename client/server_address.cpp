/*
 * Turns the server names from a command line or environment variable into ServerAddress values,
 * and back into text. ParseServers splits a list at each comma and hands every piece to
 * ParseServer. ParseServer removes an optional /N slot count, then reads a bracketed or bare host
 * and an optional port, checking each number with ParseWhole. The first piece that fails stops the
 * list, with its reason left in why. ServerName writes the bracketed form that ParseServer reads
 * back.
 */
#include "client/server_address.h"

namespace quarnelle::client {

namespace {

// Accepts only decimal digits, with no sign or spaces, and at most nine of them, so the number
// always fits in a long; for example, "65536" passes the digit test but fails the port range.
bool ParseWhole(std::string_view text, long low, long high, int& value) {
    if (text.empty() || text.size() > 9) return false;
    long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
}

}  // namespace

bool ParseServer(std::string_view text, int defaultPort, bool withSlots, ServerAddress& server,
                 std::string& why) {
    // Quoting the input once lets every message show it exactly as given, even when it is blank.
    const std::string quoted = "\"" + std::string(text) + "\"";
    // The address is reset first, so a failed call leaves no fields from an earlier one; the port
    // stays defaultPort unless a port is written.
    server = ServerAddress();
    server.port = defaultPort;
    std::string_view rest = text;
    // The slot count is cut off at the first slash, so "[::1]:9000/4" leaves "[::1]:9000";
    // anything after that slash must be digits only.
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
        if (!withSlots) {
            why = quoted + ": /N (jobs at once) goes with a batch only";
            return false;
        }
        if (!ParseWhole(rest.substr(slash + 1), 1, 64, server.slots)) {
            why = quoted + ": /N needs a number of jobs from 1 to 64";
            return false;
        }
        rest = rest.substr(0, slash);
    }
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            why = quoted + ": a [ without its ]";
            return false;
        }
        server.host = std::string(rest.substr(1, close - 1));
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                why = quoted + ": only :PORT may follow the ]";
                return false;
            }
            port = after.substr(1);
            // For "[v6]:" nothing follows the colon; keeping ":" makes ParseWhole refuse it rather
            // than fall back to the default port.
            if (port.empty()) port = after;  // refused below as not a number
        }
    } else if (rest.find(':') != rest.rfind(':')) {
        server.host = std::string(rest);  // a bare IPv6 address
    } else {
        const std::size_t colon = rest.find(':');
        server.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            // Same as the bracketed case: "host:" keeps ":" so that the check below refuses it.
            if (port.empty()) port = ":";
        }
    }
    if (server.host.empty()) {
        why = quoted + ": no host name";
        return false;
    }
    // An empty port here means none was written, and defaultPort stands.
    if (!port.empty() && !ParseWhole(port, 1, 65535, server.port)) {
        why = quoted + ": the port must be a number from 1 to 65535";
        return false;
    }
    return true;
}

bool ParseServers(std::string_view text, int defaultPort, bool withSlots,
                  std::vector<ServerAddress>& servers, std::string& why) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view one = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        ServerAddress server;
        if (!ParseServer(one, defaultPort, withSlots, server, why)) return false;
        servers.push_back(server);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Any colon marks IPv6 and gets brackets; for example, "::1" with port 58466 gives "[::1]:58466".
std::string ServerName(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace quarnelle::client
