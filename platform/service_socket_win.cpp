#include "platform/service_socket.h"

namespace quarnelle::platform {

PassedSocket TakePassedSocket(SocketHandle& socket, std::string&) {
    socket = kInvalidSocket;
    return PassedSocket::kNone;
}

}  // namespace quarnelle::platform
