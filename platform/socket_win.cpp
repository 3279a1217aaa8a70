#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace quarnelle::platform {

namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

SocketHandle Handle(SOCKET socket) {
    return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

}  // namespace

bool NetworkStartup() {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

int NetworkCleanup() { return ::WSACleanup(); }

SocketHandle CreateStreamSocket() { return Handle(::socket(AF_INET, SOCK_STREAM, 0)); }

void PrepareForListening(SocketHandle socket) {
    // Windows lets a later socket with SO_REUSEADDR steal a bound port; this
    // option forbids that. Rebinding after this server's own closed
    // connections works without any option here.
    BOOL on = TRUE;
    ::setsockopt(Native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

bool BindAnyAddress(SocketHandle socket, int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    return ::bind(Native(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool Listen(SocketHandle socket, int backlog) { return ::listen(Native(socket), backlog) == 0; }

int LocalPort(SocketHandle socket) {
    sockaddr_in address;
    int length = sizeof address;
    if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

SocketHandle Accept(SocketHandle listening, std::string* peerAddress) {
    sockaddr_in address;
    int length = sizeof address;
    SOCKET accepted = ::accept(Native(listening), reinterpret_cast<sockaddr*>(&address), &length);
    if (accepted == INVALID_SOCKET) return kInvalidSocket;
    if (peerAddress != nullptr) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        *peerAddress = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    }
    return Handle(accepted);
}

int ReceiveOnce(SocketHandle socket, char* buffer, std::size_t size) {
    return ::recv(Native(socket), buffer, static_cast<int>(size), 0);
}

int SendOnce(SocketHandle socket, const char* data, std::size_t size) {
    return ::send(Native(socket), data, static_cast<int>(size), 0);
}

void ShutdownBoth(SocketHandle socket) { ::shutdown(Native(socket), SD_BOTH); }

void CloseSocket(SocketHandle socket) { ::closesocket(Native(socket)); }

namespace {

// connect() with a time limit: non-blocking, then a wait for writability.
bool ConnectWithin(SOCKET socket, const sockaddr* address, int length, int timeoutMilliseconds) {
    if (timeoutMilliseconds <= 0) return ::connect(socket, address, length) == 0;
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    bool connected = ::connect(socket, address, length) == 0;
    if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        fd_set failed = writable;
        timeval limit{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
        connected = ::select(0, nullptr, &writable, &failed, &limit) == 1 && FD_ISSET(socket, &writable);
    }
    nonBlocking = 0;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    return connected;
}

}  // namespace

SocketHandle ConnectTcp(const std::string& host, int port, int timeoutMilliseconds) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return kInvalidSocket;
    }
    SocketHandle result = kInvalidSocket;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        SOCKET candidate = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (candidate == INVALID_SOCKET) continue;
        if (ConnectWithin(candidate, entry->ai_addr, static_cast<int>(entry->ai_addrlen),
                          timeoutMilliseconds)) {
            result = Handle(candidate);
            break;
        }
        ::closesocket(candidate);
    }
    ::freeaddrinfo(found);
    return result;
}

bool SetReceiveTimeout(SocketHandle socket, int milliseconds) {
    DWORD limit = static_cast<DWORD>(milliseconds);
    return ::setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                        sizeof limit) == 0;
}

}  // namespace quarnelle::platform

namespace quarnelle::platform {

bool LastReceiveTimedOut() { return ::WSAGetLastError() == WSAETIMEDOUT; }

}  // namespace quarnelle::platform
