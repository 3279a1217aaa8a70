#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "protocol/frame.h"

// A stand-in for the server, for the client's tests.
namespace quarnelle::testing {

// A peer that accepts connections one after another and plays on each a part
// no real server plays: it closes the connection at once, keeps it open
// without a word, or answers like a server up to MOGUL_EXECUTE, then sends
// `afterExecute`, each frame after the client acknowledged the one before,
// and closes. It may also serve a job as a server does, with a result of
// one row (kRow), so that a job sent again ends at once and is counted. The
// parts go to the connections in order; any connection beyond them is
// closed at once.
class FakeServer {
  public:
    enum Part { kClosesAtOnce, kSilent, kScripted, kServed };
    static constexpr char kRow[] = "BOND,1 2,1.372\n";

    explicit FakeServer(Part part, std::vector<std::string> afterExecute = {})
        : FakeServer(std::vector<Part>{part}, std::move(afterExecute)) {}

    // `atExecute`, when given, runs on the peer's thread when a MOGUL_EXECUTE
    // arrives, before anything is sent back.
    FakeServer(std::vector<Part> parts, std::vector<std::string> afterExecute,
               std::function<void()> atExecute = nullptr)
        : parts_(std::move(parts)),
          afterExecute_(std::move(afterExecute)),
          atExecute_(std::move(atExecute)) {
        listening_ = platform::CreateStreamSocket();
        platform::BindAnyAddress(listening_, 0);
        platform::Listen(listening_, 1);
        port_ = platform::LocalPort(listening_);
        thread_ = std::thread([this] { Play(); });
    }
    ~FakeServer() { Finish(); }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }

    // The frames the client sent after MOGUL_EXECUTE, counted once it closed
    // the connection.
    int AcknowledgementsAfterExecute() {
        Finish();
        return acknowledgements_;
    }

    // The connections accepted, counted once the client has ended.
    int Connections() {
        Finish();
        return connections_;
    }

    // The connections accepted so far, while the client may still run.
    int ConnectionsSoFar() const { return connections_; }

    // The jobs the client asked to run (each MOGUL_EXECUTE), counted once
    // the client has ended.
    int Jobs() {
        Finish();
        return jobs_;
    }

  private:
    static bool ReceiveFrame(platform::SocketHandle socket, std::string& text) {
        Frame frame{};
        for (std::size_t received = 0; received < frame.size();) {
            int count =
                platform::ReceiveOnce(socket, frame.data() + received, frame.size() - received);
            if (count <= 0) return false;
            received += static_cast<std::size_t>(count);
        }
        text = TextOfFrame(frame);
        return true;
    }

    static void SendFrame(platform::SocketHandle socket, const std::string& text) {
        Frame frame = FramesOfText(text).front();
        for (std::size_t sent = 0; sent < frame.size();) {
            int count = platform::SendOnce(socket, frame.data() + sent, frame.size() - sent);
            if (count <= 0) return;
            sent += static_cast<std::size_t>(count);
        }
    }

    // Stops accepting and waits for the part in play to end. The socket is
    // closed before the join, as Windows wakes the accept only then; the
    // test's thread opens nothing until the join is over, so no new socket
    // can take the number before the accept has returned.
    void Finish() {
        if (!thread_.joinable()) return;
        done_ = true;
        platform::ShutdownBoth(listening_);
        platform::CloseSocket(listening_);
        thread_.join();
    }

    void Play() {
        for (std::size_t i = 0;; ++i) {
            platform::SocketHandle peer = platform::Accept(listening_);
            if (peer == platform::kInvalidSocket) return;
            ++connections_;
            Part part = i < parts_.size() ? parts_[i] : kClosesAtOnce;
            if (part == kSilent) {
                while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (part == kScripted) FollowScript(peer, afterExecute_);
            if (part == kServed) FollowScript(peer, {kReplySuccess, kRow, kReplyEnd});
            platform::ShutdownBoth(peer);
            platform::CloseSocket(peer);
        }
    }

    void FollowScript(platform::SocketHandle peer, const std::vector<std::string>& script) {
        std::string text;
        while (ReceiveFrame(peer, text) && text != kKeywordExecute) {
            SendFrame(peer, text == kKeywordVersion ? "1" : kReplyOk);
        }
        if (text != kKeywordExecute) return;
        ++jobs_;
        if (atExecute_) atExecute_();
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (i > 0) {
                if (!ReceiveFrame(peer, text)) return;
                ++acknowledgements_;
            }
            SendFrame(peer, script[i]);
        }
    }

    std::vector<Part> parts_;
    std::vector<std::string> afterExecute_;
    std::function<void()> atExecute_;
    platform::SocketHandle listening_;
    int port_ = 0;
    int acknowledgements_ = 0;
    std::atomic<int> connections_{0};
    int jobs_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace quarnelle::testing
