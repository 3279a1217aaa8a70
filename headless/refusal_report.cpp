#include "headless/refusal_report.h"

#include "platform/socket.h"

namespace quarnelle::headless {

namespace {

// "1,234", as people read counts.
std::string WithThousands(unsigned long number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

}  // namespace

std::string AddressOfPeer(const std::string& peer) {
    if (!peer.empty() && peer.front() == '[') {
        const std::size_t close = peer.find(']');
        return close == std::string::npos ? peer : peer.substr(1, close - 1);
    }
    return peer.substr(0, peer.rfind(':'));
}

std::string NetworkOfPeer(const std::string& peer) {
    const std::string address = AddressOfPeer(peer);
    platform::IpAddress network;
    if (!platform::ParseIpAddress(address, network)) return address;
    network = platform::WithoutIpv4Mapping(network);
    const int prefixLength = network.isIpv6 ? 64 : 24;
    for (int i = prefixLength / 8; i < network.BitCount() / 8; ++i) network.bytes[i] = 0;
    return platform::FormatIpAddress(network) + "/" + std::to_string(prefixLength);
}

std::vector<std::string> RefusalReport::Refused(const std::string& peer, Clock::time_point now) {
    std::vector<std::string> lines;
    const std::string network = NetworkOfPeer(peer);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = periods_.find(network);
    if (found != periods_.end() && now - found->second.start < period_) {
        ++found->second.counted;
        return lines;
    }
    if (found != periods_.end() && found->second.counted > 0) {
        lines.push_back(Summary(network, found->second));
    }
    periods_[network] = Period{now, 0};
    lines.push_back(peer + ": refused, address not allowed");
    return lines;
}

std::vector<std::string> RefusalReport::PeriodsOver(Clock::time_point now) {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = periods_.begin(); it != periods_.end();) {
        if (now - it->second.start < period_) {
            ++it;
            continue;
        }
        if (it->second.counted > 0) lines.push_back(Summary(it->first, it->second));
        it = periods_.erase(it);
    }
    return lines;
}

std::string RefusalReport::Summary(const std::string& network, const Period& period) const {
    return network + ": " + WithThousands(period.counted) +
           (period.counted == 1 ? " more connection" : " more connections") +
           " refused in the last " + std::to_string(period_.count()) + " s, address not allowed";
}

}  // namespace quarnelle::headless
