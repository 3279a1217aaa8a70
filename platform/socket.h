#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Blocking IPv4 TCP sockets: Winsock 2.2 on Windows, BSD sockets elsewhere.
// OS error codes stay inside the platform layer; callers see booleans,
// byte counts and kInvalidSocket.
namespace quarnelle::platform {

using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// Starts the networking library (Winsock 2.2); each success must be balanced
// by one NetworkCleanup. Always succeeds where there is no such library.
bool NetworkStartup();
int NetworkCleanup();

// A new IPv4 stream socket, or kInvalidSocket.
SocketHandle CreateStreamSocket();

// Makes a listening socket either take over a port still reserved by
// connections this program closed (POSIX), or refuse to share its port with
// any other socket (Windows), so a restart right after a session binds again.
void PrepareForListening(SocketHandle socket);

// Binds to 0.0.0.0 and the low 16 bits of `port`.
bool BindAnyAddress(SocketHandle socket, int port);
bool Listen(SocketHandle socket, int backlog);

// The port a bound socket actually got (useful after binding port 0); 0 on failure.
int LocalPort(SocketHandle socket);

// Blocks until a connection arrives; kInvalidSocket when accepting fails,
// which is also how a closed listening socket wakes its accept.
SocketHandle Accept(SocketHandle listening, std::string* peerAddress = nullptr);

// One receive call: the byte count, 0 when the peer closed, negative on error.
int ReceiveOnce(SocketHandle socket, char* buffer, std::size_t size);

// One send call; a closed peer never raises a signal. Bytes sent or negative.
int SendOnce(SocketHandle socket, const char* data, std::size_t size);

void ShutdownBoth(SocketHandle socket);
void CloseSocket(SocketHandle socket);

// Client side, for clients and tests: a connected socket or kInvalidSocket.
// With `timeoutMilliseconds` above 0, gives up on an address after that long.
SocketHandle ConnectTcp(const std::string& host, int port, int timeoutMilliseconds = 0);

// Limits how long a receive may wait (client side); 0 means no limit.
bool SetReceiveTimeout(SocketHandle socket, int milliseconds);

// True when the receive that just failed on this thread ran out of time.
bool LastReceiveTimedOut();

}  // namespace quarnelle::platform
