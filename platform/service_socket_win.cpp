/*
 * On Windows, empties the given socket list and always returns PassedSocket::kNone.
 */
#include "platform/service_socket.h"

namespace quarnelle::platform {

PassedSocket TakePassedSockets(std::vector<SocketHandle>& sockets, std::string&) {
    sockets.clear();
    return PassedSocket::kNone;
}

}  // namespace quarnelle::platform
