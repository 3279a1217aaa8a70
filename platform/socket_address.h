#pragma once

#include <string>

#include "platform/socket.h"

// The system's socket headers, and the conversions between its socket
// addresses and IpAddress that both systems' socket layers share. For the
// platform layer's own files only.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace quarnelle::platform {

// Fills `storage` with `address` and the low 16 bits of `port`; returns the
// length of the address filled in.
int ToSocketAddress(const IpAddress& address, int port, sockaddr_storage& storage);

// False for a family other than IPv4 and IPv6.
bool FromSocketAddress(const sockaddr_storage& storage, IpAddress& address, int& port);

// An accepted peer as the listener sees it: an IPv4-mapped address as the
// IPv4 address it stands for, and `text` (when given) "a.b.c.d:port" or
// "[v6]:port".
IpAddress DescribePeer(const sockaddr_storage& storage, std::string* text);

}  // namespace quarnelle::platform
