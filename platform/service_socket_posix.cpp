#include "platform/service_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quarnelle::platform {

namespace {

// The first descriptor the service manager passes (SD_LISTEN_FDS_START).
constexpr int kFirstPassedDescriptor = 3;

// A whole decimal number, or -1.
long WholeNumber(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 ? value : -1;
}

int SocketOption(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

// Why the descriptor cannot be served on, or empty when it can.
std::string ProblemWith(int fd) {
    const std::string named = "descriptor " + std::to_string(fd) + " ";
    if (::fcntl(fd, F_GETFD) < 0) return named + "is not open";
    if (SocketOption(fd, SO_TYPE) != SOCK_STREAM) return named + "is not a stream socket";
    const int family = SocketOption(fd, SO_DOMAIN);
    if (family != AF_INET && family != AF_INET6) return named + "is not an IPv4 or IPv6 socket";
    if (SocketOption(fd, SO_ACCEPTCONN) != 1) return named + "is not listening";
    return std::string();
}

}  // namespace

PassedSocket TakePassedSockets(std::vector<SocketHandle>& sockets, std::string& problem) {
    sockets.clear();
    const long forProcess = WholeNumber(std::getenv("LISTEN_PID"));
    const char* countText = std::getenv("LISTEN_FDS");
    const std::string count = countText != nullptr ? countText : "";
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    // Meant for another process (one that started this one), or not at all.
    if (count.empty() || forProcess != static_cast<long>(::getpid())) return PassedSocket::kNone;
    const long passed = WholeNumber(count.c_str());
    if (passed == 0) return PassedSocket::kNone;
    if (passed < 0 || passed > kMostPassedSockets) {
        problem = "the service manager passed LISTEN_FDS=" + count + "; the server takes 1 to " +
                  std::to_string(kMostPassedSockets) + " listening sockets (ListenStream= lines)";
        return PassedSocket::kUnusable;
    }
    for (int fd = kFirstPassedDescriptor; fd < kFirstPassedDescriptor + passed; ++fd) {
        problem = ProblemWith(fd);
        if (!problem.empty()) {
            problem = "a socket the service manager passed: " + problem;
            return PassedSocket::kUnusable;
        }
    }
    for (int fd = kFirstPassedDescriptor; fd < kFirstPassedDescriptor + passed; ++fd) {
        // Not for the tool, which must never accept on the server's port.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        sockets.push_back(fd);
    }
    return PassedSocket::kTaken;
}

}  // namespace quarnelle::platform
