#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Keeps a flood of refused connections from flooding the log: the first
// refusal from a network in a period is reported with its peer, the others of
// that period are counted and reported in one line when it is over. The
// networks are those one party usually holds whole, a /24 of IPv4 and a /64
// of IPv6, so that hopping between addresses of its own gives no more lines.
// Safe to use from several threads.
namespace quarnelle::headless {

class RefusalReport {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RefusalReport(std::chrono::seconds period) : period_(period) {}

    // The lines to write for a refused peer ("a.b.c.d:port" or "[v6]:port").
    std::vector<std::string> Refused(const std::string& peer, Clock::time_point now);

    // The lines for the periods that are over by `now`; call now and then.
    std::vector<std::string> PeriodsOver(Clock::time_point now);

  private:
    struct Period {
        Clock::time_point start;
        unsigned long counted = 0;  // refusals after the first
    };

    std::string Summary(const std::string& network, const Period& period) const;

    const std::chrono::seconds period_;
    std::mutex mutex_;
    std::map<std::string, Period> periods_;  // by network; only periods not reported yet
};

// The address of a peer without its port: "10.2.0.7", "::1".
std::string AddressOfPeer(const std::string& peer);

// The network a peer's refusals are counted in: "10.2.0.0/24",
// "fd00:0:0:1::/64"; the address itself when it cannot be read.
std::string NetworkOfPeer(const std::string& peer);

}  // namespace quarnelle::headless
