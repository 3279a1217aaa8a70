#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"

// Blocking IPv4 and IPv6 TCP sockets: Winsock 2.2 on Windows, BSD sockets
// elsewhere. OS error codes stay inside the platform layer: the steps of
// setting up a server give a Status that names the failing call and the
// system's reason; everything else gives booleans, byte counts and
// kInvalidSocket.
namespace quarnelle::platform {

using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// An IPv4 or IPv6 address in network byte order.
struct IpAddress {
    bool isIpv6 = false;
    std::uint8_t bytes[16] = {};  // an IPv4 address uses the first four

    int BitCount() const { return isIpv6 ? 128 : 32; }
};

// Reads an IPv4 address in dotted decimal or an IPv6 address in its text
// form, as inet_pton does: no host names, ports, brackets, zones or
// surrounding blanks. An IPv4-mapped IPv6 address stays IPv6 here.
bool ParseIpAddress(const std::string& text, IpAddress& address);

// The address in its usual text form ("10.0.0.7", "fd00::1").
std::string FormatIpAddress(const IpAddress& address);

// The IPv4 address an IPv4-mapped IPv6 address (::ffff:a.b.c.d) stands for,
// which is how a dual-stack socket shows an IPv4 peer; any other address as
// it is.
inline IpAddress WithoutIpv4Mapping(const IpAddress& address) {
    static const std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!address.isIpv6) return address;
    for (int i = 0; i < 12; ++i) {
        if (address.bytes[i] != kMappedPrefix[i]) return address;
    }
    IpAddress unmapped;
    for (int i = 0; i < 4; ++i) unmapped.bytes[i] = address.bytes[12 + i];
    return unmapped;
}

// Starts the networking library (Winsock 2.2); each ok must be balanced by
// one NetworkCleanup. Always ok where there is no such library.
Status StartNetworking();
inline bool NetworkStartup() { return StartNetworking().ok(); }
int NetworkCleanup();

// Owns one socket: closes it when the owner goes, is reset or is assigned
// another, unless it was released first. Move-only; one thread at a time.
// The steps that set up a listening socket are its own, so that a failure
// on the way leaves nothing open and says what went wrong.
class Socket {
  public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : handle_(handle) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SocketHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != kInvalidSocket; }
    // Hands the socket over unclosed; the owner is empty afterwards.
    SocketHandle release();
    // Closes the socket held, if any, and holds `handle` instead.
    void reset(SocketHandle handle = kInvalidSocket);

    // Closes the socket held and holds a new stream socket of the family of
    // `address` instead; empty on failure ("socket").
    Status Open(const IpAddress& address);

    // Makes a listening socket either take over a port still reserved by
    // connections this program closed (POSIX), or refuse to share its port
    // with any other socket (Windows), so a restart right after a session
    // binds again ("setsockopt").
    Status PrepareForListening() const;

    // Binds a socket opened for `address` to it and the low 16 bits of
    // `port` ("bind"). An IPv6 socket is made to take IPv4 connections too
    // where the system allows it, so that "::" serves both families; its
    // IPv4 peers then arrive as IPv4-mapped addresses.
    Status Bind(const IpAddress& address, int port) const;

    Status Listen(int backlog) const;  // "listen"

  private:
    SocketHandle handle_ = kInvalidSocket;
};

// The same steps on sockets that are not owned, for callers that only need
// to know whether they worked.

// A new IPv4 stream socket, or kInvalidSocket.
SocketHandle CreateStreamSocket();

// A new stream socket of the family of `address`, or kInvalidSocket.
SocketHandle CreateStreamSocket(const IpAddress& address);

// As Socket::PrepareForListening.
bool PrepareForListening(SocketHandle socket);

// Binds to 0.0.0.0 and the low 16 bits of `port`.
bool BindAnyAddress(SocketHandle socket, int port);

// As Socket::Bind and Socket::Listen.
bool BindAddress(SocketHandle socket, const IpAddress& address, int port);
bool Listen(SocketHandle socket, int backlog);

// The port a bound socket actually got (useful after binding port 0); 0 on failure.
int LocalPort(SocketHandle socket);

// Blocks until a connection arrives; kInvalidSocket when accepting fails,
// which is also how a closed listening socket wakes its accept. The peer
// comes as text, "a.b.c.d:port" or "[v6]:port", and as an address; an
// IPv4-mapped peer is given as the IPv4 address it stands for, in both.
SocketHandle Accept(SocketHandle listening, std::string* peerText = nullptr,
                    IpAddress* peer = nullptr);

// Lets accept on a listening socket return at once when no connection is
// waiting, so that a thread that finds the connection taken by another, or
// gone, never blocks with the socket's lock held; the connections accepted
// are blocking all the same. False when the socket could not be changed.
bool AcceptWithoutWaiting(SocketHandle listening);

// Waits until a connection is waiting on `listening`, the socket is shut
// down or closed, or `milliseconds` have passed; whichever it was, the
// caller looks again.
void WaitForConnection(SocketHandle listening, int milliseconds);
// The same for `count` listening sockets at once: until one of them has a
// connection waiting, is shut down or closed, or the time has passed.
void WaitForConnections(const SocketHandle* listening, std::size_t count, int milliseconds);

// The longest queue of connections not yet accepted that a listening socket
// may ask for (SOMAXCONN); the system may hold it lower still.
int LargestBacklog();

// Whether a stream socket can be bound to `address` on a port the system
// chooses; false, for instance, for ::1 on a machine without IPv6.
bool CanBind(const IpAddress& address);

// Whether `address` is one of this machine's loopback addresses:
// 127.0.0.0/8, ::1, or an IPv4-mapped address of the first.
inline bool IsLoopback(const IpAddress& address) {
    const IpAddress plain = WithoutIpv4Mapping(address);
    if (!plain.isIpv6) return plain.bytes[0] == 127;
    for (int i = 0; i < 15; ++i) {
        if (plain.bytes[i] != 0) return false;
    }
    return plain.bytes[15] == 1;
}

// The address and port a bound socket has; false when they cannot be read.
bool LocalAddress(SocketHandle socket, IpAddress& address, int& port);

// Has the system probe an idle connection, so that a peer that vanished
// without closing makes receives fail instead of waiting for ever: the first
// probe after kKeepAliveIdleSeconds of silence, then one every
// kKeepAliveIntervalSeconds, kKeepAliveProbes in all, where the system lets
// these be chosen (Windows fixes the count). Failures are ignored: the
// connection works as before, only without the probes.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 5;
void KeepConnectionAlive(SocketHandle socket);

// Whether the system probes the connection while it is idle, as
// KeepConnectionAlive asks; false when that cannot be read.
bool KeepsConnectionAlive(SocketHandle socket);

// One receive call: the byte count, 0 when the peer closed, negative on error.
int ReceiveOnce(SocketHandle socket, char* buffer, std::size_t size);

// One send call; a closed peer never raises a signal. Bytes sent or negative.
int SendOnce(SocketHandle socket, const char* data, std::size_t size);

void ShutdownBoth(SocketHandle socket);
void CloseSocket(SocketHandle socket);

inline SocketHandle Socket::release() {
    const SocketHandle handle = handle_;
    handle_ = kInvalidSocket;
    return handle;
}

inline void Socket::reset(SocketHandle handle) {
    const SocketHandle previous = handle_;
    handle_ = handle;
    if (previous != kInvalidSocket && previous != handle) CloseSocket(previous);
}

inline Socket& Socket::operator=(Socket&& other) noexcept {
    reset(other.release());
    return *this;
}

// Why ConnectTcp made no connection, sorted so that a client can give a
// hint for each.
enum class ConnectFailure {
    kNone,
    kNameNotFound,  // the host name has no address
    kRefused,       // nothing listens on that port, or the host said no
    kTimedOut,      // no answer within the time limit
    kUnreachable,   // no route to the host or its network
    kOther,
};

struct ConnectError {
    ConnectFailure failure = ConnectFailure::kNone;
    std::string reason;  // the system's words for it
};

// Client side, for clients and tests: a connected socket or kInvalidSocket.
// `host` is a name or an IPv4 address, looked up as IPv4, or an IPv6 address.
// With `timeoutMilliseconds` above 0, gives up on an address after that long.
// `error`, when given, tells why no connection was made (for a name with
// several addresses, why the last one failed).
SocketHandle ConnectTcp(const std::string& host, int port, int timeoutMilliseconds = 0,
                        ConnectError* error = nullptr);

// Limits how long a receive may wait; 0 means no limit.
bool SetReceiveTimeout(SocketHandle socket, int milliseconds);

// Limits how long a send may wait for room in the socket's buffers, which a
// peer that never reads keeps full; 0 means no limit. A send that runs out
// of time fails.
bool SetSendTimeout(SocketHandle socket, int milliseconds);

// True when the receive that just failed on this thread ran out of time.
bool LastReceiveTimedOut();

}  // namespace quarnelle::platform
