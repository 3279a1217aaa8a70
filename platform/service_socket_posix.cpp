#include "platform/service_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The most descriptors looked at for another process's sockets: a count
// past any service's is no reason to walk the whole table.
constexpr long kMostPassedDescriptors = 1024;

// A socket this process was started with: one it opened itself is marked
// close-on-exec, as all of this program's descriptors are.
bool IsInheritedSocket(int fd) {
    struct stat info;
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0 && ::fstat(fd, &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

// Closes the sockets the service manager passed to another process (one
// that started this one and kept its environment): they are not this
// server's to hold, nor its tool's. What was closed, for the log, or empty.
std::string CloseOthersSockets(const std::string& count, const char* forProcess) {
    const long passed = std::min(WholeNumber(count.c_str()), kMostPassedDescriptors);
    std::string closed;
    int closedCount = 0;
    for (long i = 0; i < passed; ++i) {
        const int fd = kFirstPassedDescriptor + static_cast<int>(i);
        if (!IsInheritedSocket(fd)) continue;
        ::close(fd);
        closed += (closed.empty() ? "" : ", ") + std::to_string(fd);
        ++closedCount;
    }
    if (closedCount == 0) return closed;
    const std::string owner = forProcess != nullptr && *forProcess != '\0'
                                  ? std::string("process ") + forProcess
                                  : std::string("no process named in LISTEN_PID");
    return std::string(closedCount == 1 ? "closed descriptor " : "closed descriptors ") + closed +
           ": the service manager passed " + (closedCount == 1 ? "it" : "them") + " to " + owner +
           ", not to this one";
}

}  // namespace

PassedSocket TakePassedSockets(std::vector<SocketHandle>& sockets, std::string& problem) {
    sockets.clear();
    const char* forProcessText = std::getenv("LISTEN_PID");
    const std::string forProcessName = forProcessText != nullptr ? forProcessText : "";
    const long forProcess = WholeNumber(forProcessText);
    const char* countText = std::getenv("LISTEN_FDS");
    const std::string count = countText != nullptr ? countText : "";
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (count.empty()) return PassedSocket::kNone;
    // Meant for another process, one that started this one.
    if (forProcess != static_cast<long>(::getpid())) {
        problem = CloseOthersSockets(count, forProcessName.c_str());
        return PassedSocket::kNone;
    }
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
