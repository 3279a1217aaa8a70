/*
 * Converts between IpAddress and the system's socket address structures, and between IpAddress and
 * text, for both systems' socket files. ToSocketAddress feeds bind and connect. FromSocketAddress
 * reads back what getsockname and accept return. DescribePeer builds on FromSocketAddress to unmap
 * and format an accepted peer.
 */
#include "platform/socket_address.h"

#include <cstring>

namespace quarnelle::platform {

int ToSocketAddress(const IpAddress& address, int port, sockaddr_storage& storage) {
    // Zeroing first leaves every field not set below at zero, such as the IPv6 flow information
    // and scope id, and any padding.
    std::memset(&storage, 0, sizeof storage);
    // Only the low 16 bits are kept, then put in network order: 65616 becomes 80.
    const auto networkPort = htons(static_cast<std::uint16_t>(port & 0xFFFF));
    if (address.isIpv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = networkPort;
        std::memcpy(&v6->sin6_addr, address.bytes, 16);
        return sizeof *v6;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = networkPort;
    std::memcpy(&v4->sin_addr, address.bytes, 4);
    return sizeof *v4;
}

bool FromSocketAddress(const sockaddr_storage& storage, IpAddress& address, int& port) {
    // Resetting first means an unknown family leaves an all-zero IPv4 address; `port` is then left
    // untouched.
    address = IpAddress();
    if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        address.isIpv6 = true;
        std::memcpy(address.bytes, &v6->sin6_addr, 16);
        port = ntohs(v6->sin6_port);
        return true;
    }
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        std::memcpy(address.bytes, &v4->sin_addr, 4);
        port = ntohs(v4->sin_port);
        return true;
    }
    return false;
}

IpAddress DescribePeer(const sockaddr_storage& storage, std::string* text) {
    IpAddress address;
    int port = 0;
    // The result is ignored: for an unknown family the peer shows as an all-zero IPv4 address with
    // port 0.
    FromSocketAddress(storage, address, port);
    address = WithoutIpv4Mapping(address);
    if (text != nullptr) {
        const std::string plain = FormatIpAddress(address);
        *text = (address.isIpv6 ? "[" + plain + "]" : plain) + ":" + std::to_string(port);
    }
    return address;
}

bool ParseIpAddress(const std::string& text, IpAddress& address) {
    // inet_pton would stop at a zero byte and take what comes before it.
    if (text.find('\0') != std::string::npos) return false;
    IpAddress parsed;
    // The IPv4 form is tried first. Only when it fails is the text read as IPv6, which fills all
    // 16 bytes.
    if (::inet_pton(AF_INET, text.c_str(), parsed.bytes) != 1) {
        parsed.isIpv6 = true;
        if (::inet_pton(AF_INET6, text.c_str(), parsed.bytes) != 1) return false;
    }
    // `address` is written only on success, so a failed parse leaves the caller's value as it was.
    address = parsed;
    return true;
}

std::string FormatIpAddress(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    // Older Windows headers take a non-const source.
    ::inet_ntop(address.isIpv6 ? AF_INET6 : AF_INET, const_cast<std::uint8_t*>(address.bytes), text,
                sizeof text);
    // If inet_ntop fails, the buffer stays zeroed and the result is an empty string.
    return text;
}

}  // namespace quarnelle::platform
