/*
 * Implements socket.h and socket_steps.h on POSIX sockets, where each handle holds an int file
 * descriptor. A listening socket is set up by OpenSocket, PrepareSocket, BindSocket and
 * ListenSocket in that order; each returns a Status from LastSocketError naming the failing call.
 * Everything else reports bools, counts or kInvalidSocket. Accept, ReceiveOnce, SendOnce and the
 * wait in ConnectWithin retry when a signal interrupts them (EINTR). ConnectTcp resolves the host,
 * then tries each address in turn through ConnectWithin, which enforces a time limit by making the
 * socket non-blocking and polling for writability.
 */
#include "platform/socket.h"
#include "platform/socket_address.h"
#include "platform/socket_steps.h"
#include "platform/system_error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace quarnelle::platform {

namespace {

// Handles made in this file hold int descriptors from socket, accept4 or connect, so the cast
// gives them back unchanged.
int Fd(SocketHandle socket) { return static_cast<int>(socket); }

}  // namespace

Status PrepareSocket(SocketHandle socket) {
    // Lets a restart bind while connections closed by this server sit in
    // TIME_WAIT; it never lets two listeners share the port on Linux.
    int on = 1;
    if (::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return LastSocketError("setsockopt");
    }
    return Status();
}

Status BindSocket(SocketHandle socket, const IpAddress& address, int port) {
    if (address.isIpv6) {
        // The default differs between systems (Linux: net.ipv6.bindv6only);
        // where the system refuses, "::" serves IPv6 clients only.
        int off = 0;
        ::setsockopt(Fd(socket), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    sockaddr_storage storage;
    // The length matches the family written, so bind sees the size of a sockaddr_in or a
    // sockaddr_in6 and never the whole storage.
    const auto length = static_cast<socklen_t>(ToSocketAddress(address, port, storage));
    if (::bind(Fd(socket), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        return LastSocketError("bind");
    }
    return Status();
}

Status ListenSocket(SocketHandle socket, int backlog) {
    if (::listen(Fd(socket), backlog) != 0) return LastSocketError("listen");
    return Status();
}

Status OpenSocket(const IpAddress& address, SocketHandle& opened) {
    // SOCK_CLOEXEC closes the descriptor in any program started through exec, so a child never
    // holds the port open.
    const int fd = ::socket(address.isIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return LastSocketError("socket");
    opened = fd;
    return Status();
}

// There is no library to start here, so every call succeeds and needs no matching cleanup.
Status StartNetworking() { return Status(); }

int NetworkCleanup() { return 0; }

int LocalPort(SocketHandle socket) {
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    // A getsockname failure and an unknown family both give 0, the same value as no port at all.
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
    IpAddress address;
    int port = 0;
    return FromSocketAddress(storage, address, port) ? port : 0;
}

SocketHandle Accept(SocketHandle listening, std::string* peerText, IpAddress* peer) {
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    int fd;
    do {
        // A non-blocking listener with nothing waiting fails with EAGAIN and gives kInvalidSocket.
        // On Linux, accept4 does not copy O_NONBLOCK to the new socket, so accepted sockets stay
        // blocking.
        fd = ::accept4(Fd(listening), reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kInvalidSocket;
    const IpAddress address = DescribePeer(storage, peerText);
    if (peer != nullptr) *peer = address;
    return fd;
}

bool AcceptWithoutWaiting(SocketHandle listening) {
    // The current flags are read first and O_NONBLOCK is added to them, so other flags survive; a
    // failure in either fcntl gives false.
    const int flags = ::fcntl(Fd(listening), F_GETFL, 0);
    return flags >= 0 && ::fcntl(Fd(listening), F_SETFL, flags | O_NONBLOCK) == 0;
}

void WaitForConnection(SocketHandle listening, int milliseconds) {
    WaitForConnections(&listening, 1, milliseconds);
}

void WaitForConnections(const SocketHandle* listening, std::size_t count, int milliseconds) {
    // A run listens on one socket per address: two for the loopback pair.
    constexpr std::size_t kMostWatched = 16;
    pollfd waiting[kMostWatched];
    // At most 16 sockets are watched. With a count of 20, only the first 16 are polled. The poll
    // result is ignored, because the caller checks the sockets again anyway.
    count = count < kMostWatched ? count : kMostWatched;
    for (std::size_t i = 0; i < count; ++i) waiting[i] = pollfd{Fd(listening[i]), POLLIN, 0};
    ::poll(waiting, static_cast<nfds_t>(count), milliseconds);
}

// The caller passes this to Listen; the system may still hold the queue shorter.
int LargestBacklog() { return SOMAXCONN; }

bool LocalAddress(SocketHandle socket, IpAddress& address, int& port) {
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return false;
    }
    return FromSocketAddress(storage, address, port);
}

// Failures are ignored: without SO_KEEPALIVE the connection simply goes unprobed.
void KeepConnectionAlive(SocketHandle socket) {
    int on = 1;
    ::setsockopt(Fd(socket), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Without these the system's defaults apply; on Linux the first probe
    // comes only after two hours.
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
    int idle = kKeepAliveIdleSeconds;
    // With the socket.h constants, a dead peer is found after about 60 + 5 × 10 = 110 seconds of
    // silence.
    int interval = kKeepAliveIntervalSeconds;
    int probes = kKeepAliveProbes;
    ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}

bool KeepsConnectionAlive(SocketHandle socket) {
    int on = 0;
    socklen_t length = sizeof on;
    // A failed getsockopt and a switched-off option both give false.
    return ::getsockopt(Fd(socket), SOL_SOCKET, SO_KEEPALIVE, &on, &length) == 0 && on != 0;
}

int ReceiveOnce(SocketHandle socket, char* buffer, std::size_t size) {
    ssize_t received;
    do {
        // When SO_RCVTIMEO runs out, the call returns -1 with errno EAGAIN or EWOULDBLOCK, which
        // LastReceiveTimedOut reads.
        received = ::recv(Fd(socket), buffer, size, 0);
    } while (received < 0 && errno == EINTR);
    return static_cast<int>(received);
}

int SendOnce(SocketHandle socket, const char* data, std::size_t size) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        sent = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return static_cast<int>(sent);
}

// Wakes any thread blocked in a receive or accept on this socket; the descriptor stays open until
// CloseSocket.
void ShutdownBoth(SocketHandle socket) { ::shutdown(Fd(socket), SHUT_RDWR); }

void CloseSocket(SocketHandle socket) { ::close(Fd(socket)); }

namespace {

// Sorts a connect errno into the classes of ConnectFailure; any code not listed is kOther.
ConnectFailure FailureOf(int code) {
    switch (code) {
        case ECONNREFUSED:
            return ConnectFailure::kRefused;
        case ETIMEDOUT:
            return ConnectFailure::kTimedOut;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return ConnectFailure::kUnreachable;
        default:
            return ConnectFailure::kOther;
    }
}

// A null `error` means the caller did not ask why, so nothing is recorded.
void Explain(ConnectError* error, ConnectFailure failure, std::string reason) {
    if (error == nullptr) return;
    error->failure = failure;
    error->reason = std::move(reason);
}

void ExplainCode(ConnectError* error, int code) {
    // The reason text is built by SystemError under the call name "connect".
    Explain(error, FailureOf(code), SystemError("connect", code).reason());
}

// connect() with a time limit: non-blocking, then a wait for writability.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMilliseconds,
                   ConnectError* error) {
    // With no limit, this is one plain blocking connect, and its errno is reported directly.
    if (timeoutMilliseconds <= 0) {
        if (::connect(fd, address, length) == 0) return true;
        ExplainCode(error, errno);
        return false;
    }
    // The original flags are kept so they can be put back after the attempt, and the caller gets a
    // blocking socket again.
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = ::connect(fd, address, length) == 0;
    int code = connected ? 0 : errno;
    // EINPROGRESS is the normal reply of a non-blocking connect. Any other error is final and is
    // reported as it is.
    if (!connected && code == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do {
            // Each retry after EINTR waits the full limit again.
            ready = ::poll(&waiting, 1, timeoutMilliseconds);
        } while (ready < 0 && errno == EINTR);
        socklen_t codeLength = sizeof code;
        // Writability alone does not mean success. When poll reports the socket, SO_ERROR holds
        // the outcome of the connect: 0 when connected, otherwise its errno. A timeout becomes
        // ETIMEDOUT, so it is classed as kTimedOut.
        if (ready == 0) {
            code = ETIMEDOUT;
        } else if (ready < 0) {
            code = errno;
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &codeLength) != 0) {
            code = errno;
        }
        connected = code == 0;
    }
    ::fcntl(fd, F_SETFL, flags);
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
    hints.ai_family = ParseIpAddress(host, literal) && literal.isIpv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port is passed as a decimal service string, so 8080 becomes "8080" and getaddrinfo fills
    // it into each address.
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        // EAI_SYSTEM means the cause is in errno, so it is classified like a connect error.
        if (lookup == EAI_SYSTEM) {
            ExplainCode(error, errno);
        } else {
            // EAI_AGAIN, a temporary lookup failure, is also reported as kNameNotFound.
            Explain(error,
                    lookup == EAI_NONAME || lookup == EAI_AGAIN
#ifdef EAI_NODATA
                            || lookup == EAI_NODATA
#endif
                        ? ConnectFailure::kNameNotFound
                        : ConnectFailure::kOther,
                    ::gai_strerror(lookup));
        }
        return kInvalidSocket;
    }
    SocketHandle result = kInvalidSocket;
    // Addresses are tried in the order getaddrinfo gave them. Each failure overwrites `error`, so
    // the last one is what the caller sees.
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) {
            ExplainCode(error, errno);
            continue;
        }
        // The first socket to connect is kept; a socket that fails is closed before the next
        // address is tried.
        if (ConnectWithin(fd, entry->ai_addr, entry->ai_addrlen, timeoutMilliseconds, error)) {
            result = fd;
            break;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    // On success, any failure recorded for an earlier address is cleared.
    if (result != kInvalidSocket) Explain(error, ConnectFailure::kNone, std::string());
    return result;
}

bool SetReceiveTimeout(SocketHandle socket, int milliseconds) {
    timeval limit;
    // For 1500 ms the limit is 1 s and 500000 µs. For 0 ms both fields are zero, which the system
    // treats as no limit.
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

bool SetSendTimeout(SocketHandle socket, int milliseconds) {
    timeval limit;
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    // Once this runs out, SendOnce returns a negative count instead of waiting on a peer that
    // never reads.
    return ::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

}  // namespace quarnelle::platform

namespace quarnelle::platform {

// Reads errno, so it must be called right after the failed receive, before anything else can
// change errno. It is also true for a non-blocking socket that simply has no data.
bool LastReceiveTimedOut() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace quarnelle::platform
