/*
 * The echo yardstick. It listens on a port the system chooses, publishes that port and serves one
 * connection after another. Each message received is answered with the same OK frame until a
 * receive does not complete, and then the connection is shut down and closed.
 */
#include "bench/echo_server.h"

#include <cstdio>

#include "bench/scratch.h"
#include "platform/socket.h"
#include "protocol/frame.h"
#include "protocol/frame_io.h"

namespace quarnelle::bench {

namespace {

// Receives and sends as the session does, so that only the session's own
// work sets the two apart.
void Serve(platform::SocketHandle connection) {
    // Built once, so each exchange costs only the receive and the send.
    const Frame ok = FrameOf(kReplyOk);
    Frame frame;
    while (ReceiveMessage(connection, &frame) == Transfer::kDone) SendFrame(connection, ok);
}

}  // namespace

int RunEchoServer(const std::string& portFile) {
    platform::SocketHandle listening = platform::kInvalidSocket;
    // The socket is created only if network startup worked; otherwise it stays invalid and the
    // check below reports it.
    if (platform::NetworkStartup()) listening = platform::CreateStreamSocket();
    // Port 0 lets the system choose; the backlog is 10.
    if (listening == platform::kInvalidSocket || !platform::BindAnyAddress(listening, 0) ||
        !platform::Listen(listening, 10) ||
        !PublishFile(portFile, std::to_string(platform::LocalPort(listening)))) {
        std::fprintf(stderr, "quarnelle-bench: the echo server cannot listen\n");
        return 1;
    }
    for (;;) {
        platform::SocketHandle connection = platform::Accept(listening);
        // A failed accept is skipped and the next one is waited for.
        if (connection == platform::kInvalidSocket) continue;
        Serve(connection);
        // Shut down before closing, so the client's AwaitClose sees the end of the stream.
        platform::ShutdownBoth(connection);
        platform::CloseSocket(connection);
    }
}

}  // namespace quarnelle::bench
