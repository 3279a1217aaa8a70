/*
 * Implements socket.h and socket_steps.h on Winsock. SocketHandle carries a SOCKET, and Handle
 * turns INVALID_SOCKET into kInvalidSocket. StartNetworking must succeed before the other calls
 * here work, and each success is balanced by NetworkCleanup. Errors come from the per-thread
 * WSAGetLastError rather than errno, so it is read right after the failing call. ConnectTcp
 * resolves the host, then tries each address through ConnectWithin, which makes the socket
 * non-blocking, waits with select and restores blocking mode before returning.
 */
#include "platform/socket.h"
#include "platform/socket_address.h"
#include "platform/socket_steps.h"
#include "platform/system_error.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>

#include <cstring>

namespace quarnelle::platform {

namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Mapping INVALID_SOCKET here means callers compare against the single value kInvalidSocket on
// both systems.
SocketHandle Handle(SOCKET socket) {
    return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

}  // namespace

Status PrepareSocket(SocketHandle socket) {
    // Windows lets a later socket with SO_REUSEADDR steal a bound port; this
    // option forbids that. Rebinding after this server's own closed
    // connections works without any option here.
    BOOL on = TRUE;
    // SO_EXCLUSIVEADDRUSE only takes effect when set before bind, which is why it is one of the
    // steps before BindSocket.
    if (::setsockopt(Native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        return LastSocketError("setsockopt");
    }
    return Status();
}

Status BindSocket(SocketHandle socket, const IpAddress& address, int port) {
    // The result of setting IPV6_V6ONLY is ignored; if it fails, the bind still happens with an
    // IPv6-only socket.
    if (address.isIpv6) {
        // Windows makes IPv6 sockets IPv6-only unless told otherwise.
        DWORD off = 0;
        ::setsockopt(Native(socket), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                     sizeof off);
    }
    sockaddr_storage storage;
    // The length matches the family written, so bind is given the size of the structure that was
    // filled in.
    int length = ToSocketAddress(address, port, storage);
    if (::bind(Native(socket), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        return LastSocketError("bind");
    }
    return Status();
}

Status ListenSocket(SocketHandle socket, int backlog) {
    if (::listen(Native(socket), backlog) != 0) return LastSocketError("listen");
    return Status();
}

Status OpenSocket(const IpAddress& address, SocketHandle& opened) {
    const SOCKET created = ::socket(address.isIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (created == INVALID_SOCKET) return LastSocketError("socket");
    opened = Handle(created);
    return Status();
}

Status StartNetworking() {
    WSADATA data;
    // The one Winsock call that returns its error instead of setting it.
    const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
    // The code returned by WSAStartup goes straight into the Status; there is nothing to read from
    // WSAGetLastError yet.
    return result == 0 ? Status() : SystemError("WSAStartup", result);
}

// Returns WSACleanup's own result, 0 on success.
int NetworkCleanup() { return ::WSACleanup(); }

int LocalPort(SocketHandle socket) {
    sockaddr_storage storage;
    int length = sizeof storage;
    // A getsockname failure and an unknown family both give 0.
    if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    IpAddress address;
    int port = 0;
    return FromSocketAddress(storage, address, port) ? port : 0;
}

SocketHandle Accept(SocketHandle listening, std::string* peerText, IpAddress* peer) {
    sockaddr_storage storage;
    int length = sizeof storage;
    // Accepting on a listener made non-blocking with nothing waiting fails at once with
    // INVALID_SOCKET.
    SOCKET accepted = ::accept(Native(listening), reinterpret_cast<sockaddr*>(&storage), &length);
    if (accepted == INVALID_SOCKET) return kInvalidSocket;
    // A socket accepted on one that returns at once would do the same.
    u_long blocking = 0;
    ::ioctlsocket(accepted, FIONBIO, &blocking);
    // The result of ioctlsocket above is ignored; if the socket stays non-blocking, its receives
    // may fail instead of waiting.
    const IpAddress address = DescribePeer(storage, peerText);
    if (peer != nullptr) *peer = address;
    return Handle(accepted);
}

bool AcceptWithoutWaiting(SocketHandle listening) {
    u_long nonBlocking = 1;
    // FIONBIO with 1 switches the socket to non-blocking mode.
    return ::ioctlsocket(Native(listening), FIONBIO, &nonBlocking) == 0;
}

void WaitForConnection(SocketHandle listening, int milliseconds) {
    WaitForConnections(&listening, 1, milliseconds);
}

int LargestBacklog() { return SOMAXCONN; }

void WaitForConnections(const SocketHandle* listening, std::size_t count, int milliseconds) {
    // A Winsock fd_set is a counted list of sockets, not a bitmap, so descriptor values need no
    // bound.
    fd_set readable;
    FD_ZERO(&readable);
    // FD_SET ignores sockets past FD_SETSIZE (64 by default).
    for (std::size_t i = 0; i < count; ++i) FD_SET(Native(listening[i]), &readable);
    timeval limit;
    // For 2500 ms the limit is 2 s and 500000 µs. select ignores its first argument on Windows,
    // and its result is dropped, because the caller checks the sockets again.
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    ::select(0, &readable, nullptr, nullptr, &limit);
}

bool LocalAddress(SocketHandle socket, IpAddress& address, int& port) {
    sockaddr_storage storage;
    int length = sizeof storage;
    if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return false;
    }
    return FromSocketAddress(storage, address, port);
}

void KeepConnectionAlive(SocketHandle socket) {
    BOOL on = TRUE;
    ::setsockopt(Native(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    // Without this the first probe comes only after two hours. The number
    // of probes is the system's own (ten since Windows Vista).
    tcp_keepalive timing;
    // Winsock takes these times in milliseconds: 60 s becomes 60000 and 10 s becomes 10000. With
    // the system's ten probes, a dead peer is found after about 60 + 10 × 10 = 160 seconds. The
    // WSAIoctl result is ignored.
    timing.onoff = 1;
    timing.keepalivetime = kKeepAliveIdleSeconds * 1000;
    timing.keepaliveinterval = kKeepAliveIntervalSeconds * 1000;
    DWORD returned = 0;
    ::WSAIoctl(Native(socket), SIO_KEEPALIVE_VALS, &timing, sizeof timing, nullptr, 0, &returned,
               nullptr, nullptr);
}

bool KeepsConnectionAlive(SocketHandle socket) {
    BOOL on = FALSE;
    int length = sizeof on;
    // A failed getsockopt and a switched-off option both give false.
    return ::getsockopt(Native(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on),
                        &length) == 0 &&
           on != FALSE;
}

int ReceiveOnce(SocketHandle socket, char* buffer, std::size_t size) {
    // Winsock takes the length as an int.
    return ::recv(Native(socket), buffer, static_cast<int>(size), 0);
}

int SendOnce(SocketHandle socket, const char* data, std::size_t size) {
    // Windows has no SIGPIPE, so a send to a closed peer just returns SOCKET_ERROR with no flag
    // needed.
    return ::send(Native(socket), data, static_cast<int>(size), 0);
}

void ShutdownBoth(SocketHandle socket) { ::shutdown(Native(socket), SD_BOTH); }

// Closing a socket that another thread is waiting on in accept or select wakes that thread with a
// failure.
void CloseSocket(SocketHandle socket) { ::closesocket(Native(socket)); }

namespace {

// Also classifies name-lookup codes, because ConnectTcp passes getaddrinfo's result here, and on
// Windows it is a WSA error code.
ConnectFailure FailureOf(int code) {
    switch (code) {
        case WSAECONNREFUSED:
            return ConnectFailure::kRefused;
        case WSAETIMEDOUT:
            return ConnectFailure::kTimedOut;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENETDOWN:
        case WSAEHOSTDOWN:
            return ConnectFailure::kUnreachable;
        case WSAHOST_NOT_FOUND:
        case WSATRY_AGAIN:
        case WSANO_DATA:
            return ConnectFailure::kNameNotFound;
        default:
            return ConnectFailure::kOther;
    }
}

// A null `error` means the caller did not ask why; otherwise both the class and the system's
// reason text are recorded.
void ExplainCode(ConnectError* error, int code) {
    if (error == nullptr) return;
    error->failure = FailureOf(code);
    error->reason = SystemError("connect", code).reason();
}

// connect() with a time limit: non-blocking, then a wait for writability.
bool ConnectWithin(SOCKET socket, const sockaddr* address, int length, int timeoutMilliseconds,
                   ConnectError* error) {
    // With no limit, this is one plain blocking connect, and its WSA error is reported.
    if (timeoutMilliseconds <= 0) {
        if (::connect(socket, address, length) == 0) return true;
        ExplainCode(error, ::WSAGetLastError());
        return false;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    bool connected = ::connect(socket, address, length) == 0;
    int code = connected ? 0 : ::WSAGetLastError();
    // Winsock answers a non-blocking connect in progress with WSAEWOULDBLOCK; any other code is
    // final.
    if (!connected && code == WSAEWOULDBLOCK) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        // Winsock reports a failed non-blocking connect in the except set, not the write set, so
        // the socket is watched in both.
        fd_set failed = writable;
        // For 2500 ms this gives {2, 500000}: whole seconds, then the rest in microseconds.
        timeval limit{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &limit);
        int length = sizeof code;
        // The order of checks matters: 0 means the time ran out, a negative result is select's own
        // error, and a writable socket has connected.
        if (ready == 0) {
            code = WSAETIMEDOUT;
        } else if (ready < 0) {
            code = ::WSAGetLastError();
        } else if (FD_ISSET(socket, &writable)) {
            code = 0;
        } else if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                                &length) != 0 ||
                   code == 0) {
            // Otherwise the socket is in the failed set. SO_ERROR gives the connect's code; if
            // that cannot be read or reads 0, a refusal is assumed so the attempt still counts as
            // failed.
            code = WSAECONNREFUSED;
        }
        connected = code == 0;
    }
    // Blocking mode is restored whatever the outcome, so the caller's receives and sends wait as
    // usual.
    nonBlocking = 0;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    if (!connected) ExplainCode(error, code);
    return connected;
}

}  // namespace

SocketHandle ConnectTcp(const std::string& host, int port, int timeoutMilliseconds,
                        ConnectError* error) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Names keep to IPv4, as the servers they are meant for listen there.
    IpAddress literal;
    // For example, "fd00::1" is looked up as AF_INET6, while host names and IPv4 text are looked
    // up as AF_INET.
    hints.ai_family = ParseIpAddress(host, literal) && literal.isIpv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        // getaddrinfo returns a WSA code, so FailureOf classifies it directly: WSAHOST_NOT_FOUND
        // gives kNameNotFound.
        ExplainCode(error, lookup);
        return kInvalidSocket;
    }
    SocketHandle result = kInvalidSocket;
    // Addresses are tried in order. Each failure overwrites `error`, so the caller sees why the
    // last one failed.
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        SOCKET candidate = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (candidate == INVALID_SOCKET) {
            ExplainCode(error, ::WSAGetLastError());
            continue;
        }
        if (ConnectWithin(candidate, entry->ai_addr, static_cast<int>(entry->ai_addrlen),
                          timeoutMilliseconds, error)) {
            // The first socket to connect is handed out; each one that fails is closed before the
            // next address is tried.
            result = Handle(candidate);
            break;
        }
        ::closesocket(candidate);
    }
    ::freeaddrinfo(found);
    // Success replaces any failure recorded for an earlier address with an empty ConnectError.
    if (result != kInvalidSocket && error != nullptr) *error = ConnectError();
    return result;
}

bool SetReceiveTimeout(SocketHandle socket, int milliseconds) {
    // Windows takes this option as a DWORD of milliseconds rather than a timeval; 0 means no
    // limit.
    DWORD limit = static_cast<DWORD>(milliseconds);
    return ::setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO,
                        reinterpret_cast<const char*>(&limit), sizeof limit) == 0;
}

bool SetSendTimeout(SocketHandle socket, int milliseconds) {
    DWORD limit = static_cast<DWORD>(milliseconds);
    // Once this runs out, SendOnce fails instead of waiting on a peer that never reads.
    return ::setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO,
                        reinterpret_cast<const char*>(&limit), sizeof limit) == 0;
}

}  // namespace quarnelle::platform

namespace quarnelle::platform {

// On Windows, a receive that outlasts SO_RCVTIMEO fails with WSAETIMEDOUT. The value is per
// thread, and any Winsock call made in between can overwrite it.
bool LastReceiveTimedOut() { return ::WSAGetLastError() == WSAETIMEDOUT; }

}  // namespace quarnelle::platform
