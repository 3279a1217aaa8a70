// Frames over a real loopback connection: what each way of receiving makes of
// what the peer sent, and how a text leaves.
#include "protocol/frame_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace quarnelle {
namespace {

// Long enough for loopback, short enough to keep the silent cases quick.
constexpr int kReceiveLimitMilliseconds = 300;

std::string BytesOf(const Frame& frame) { return std::string(frame.data(), frame.size()); }

// Two ends of one loopback TCP connection: the peer sends, the receiver
// receives with a time limit.
class FrameIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(started_);
        platform::IpAddress loopback;
        ASSERT_TRUE(platform::ParseIpAddress("127.0.0.1", loopback));
        platform::SocketHandle listening = platform::CreateStreamSocket(loopback);
        ASSERT_NE(listening, platform::kInvalidSocket);
        ASSERT_TRUE(platform::BindAddress(listening, loopback, 0));
        ASSERT_TRUE(platform::Listen(listening, 1));
        peer_ = platform::ConnectTcp("127.0.0.1", platform::LocalPort(listening));
        receiver_ = platform::Accept(listening);
        platform::CloseSocket(listening);
        ASSERT_NE(peer_, platform::kInvalidSocket);
        ASSERT_NE(receiver_, platform::kInvalidSocket);
        ASSERT_TRUE(platform::SetReceiveTimeout(receiver_, kReceiveLimitMilliseconds));
    }

    void TearDown() override {
        for (platform::SocketHandle socket : {peer_, receiver_}) {
            if (socket != platform::kInvalidSocket) platform::CloseSocket(socket);
        }
    }

    ~FrameIoTest() override {
        if (started_) platform::NetworkCleanup();
    }

    void PeerSends(const std::string& bytes) {
        ASSERT_EQ(platform::SendOnce(peer_, bytes.data(), bytes.size()),
                  static_cast<int>(bytes.size()));
    }

    bool started_ = platform::NetworkStartup();
    platform::SocketHandle peer_ = platform::kInvalidSocket;
    platform::SocketHandle receiver_ = platform::kInvalidSocket;
};

struct Received {
    Transfer transfer;
    std::string text;  // compared only with kDone

    bool operator==(const Received& other) const {
        return transfer == other.transfer && (transfer != Transfer::kDone || text == other.text);
    }
};

void PrintTo(const Received& received, std::ostream* out) {
    static const char* const kNames[] = {"done", "closed", "timed out", "error"};
    *out << kNames[static_cast<int>(received.transfer)];
    if (received.transfer == Transfer::kDone) *out << " \"" << received.text << "\"";
}

// What the peer does: one send call per part, then maybe a close.
struct ArrivalCase {
    const char* name;
    std::vector<std::string> parts;
    bool closes;
    Received frame;                  // what one ReceiveFrame makes of it all
    std::vector<Received> messages;  // ReceiveMessage after each part, then once more
};

void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.name; }

class Arrival : public FrameIoTest, public ::testing::WithParamInterface<ArrivalCase> {};

// A client collects the parts of a frame, however TCP hands them over.
TEST_P(Arrival, ReceiveFrameWaitsForTheWholeFrame) {
    std::thread peer([this] {
        for (const std::string& part : GetParam().parts) {
            PeerSends(part);
            // Lets the receiver take each part by itself, where it is quick enough.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (GetParam().closes) platform::ShutdownBoth(peer_);
    });
    Frame frame{};
    Transfer transfer = ReceiveFrame(receiver_, &frame);
    peer.join();
    EXPECT_EQ((Received{transfer, TextOfFrame(frame)}), GetParam().frame);
}

// The server takes each receive call as a message of its own.
TEST_P(Arrival, ReceiveMessageTakesWhatOneCallDelivers) {
    std::vector<Received> messages;
    Frame frame{};
    for (const std::string& part : GetParam().parts) {
        PeerSends(part);
        Transfer transfer = ReceiveMessage(receiver_, &frame);
        messages.push_back({transfer, TextOfFrame(frame)});
    }
    if (GetParam().closes) platform::ShutdownBoth(peer_);
    Transfer transfer = ReceiveMessage(receiver_, &frame);
    messages.push_back({transfer, TextOfFrame(frame)});
    EXPECT_EQ(messages, GetParam().messages);
}

const std::string kWholeFrame = BytesOf(FrameOf("MOGUL_END"));

INSTANTIATE_TEST_SUITE_P(
    Cases, Arrival,
    ::testing::Values(
        ArrivalCase{"WholeFrame",
                    {kWholeFrame},
                    false,
                    {Transfer::kDone, "MOGUL_END"},
                    {{Transfer::kDone, "MOGUL_END"}, {Transfer::kTimedOut, ""}}},
        ArrivalCase{
            "FrameInTwoParts",
            {kWholeFrame.substr(0, 6), kWholeFrame.substr(6)},
            false,
            {Transfer::kDone, "MOGUL_END"},
            {{Transfer::kDone, "MOGUL_"}, {Transfer::kDone, "END"}, {Transfer::kTimedOut, ""}}},
        ArrivalCase{"ClosedMidFrame",
                    {kWholeFrame.substr(0, 6)},
                    true,
                    {Transfer::kClosed, ""},
                    {{Transfer::kDone, "MOGUL_"}, {Transfer::kClosed, ""}}},
        ArrivalCase{"ClosedAtOnce", {}, true, {Transfer::kClosed, ""}, {{Transfer::kClosed, ""}}},
        ArrivalCase{"Silent", {}, false, {Transfer::kTimedOut, ""}, {{Transfer::kTimedOut, ""}}}),
    [](const ::testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.name); });

struct SentCase {
    const char* name;
    std::string text;
    std::vector<std::string> frameTexts;
};

void PrintTo(const SentCase& c, std::ostream* out) { *out << c.name; }

class SentText : public FrameIoTest, public ::testing::WithParamInterface<SentCase> {};

TEST_P(SentText, ArrivesAsConsecutiveWholeFrames) {
    ASSERT_EQ(SendText(peer_, GetParam().text), Transfer::kDone);
    platform::ShutdownBoth(peer_);
    std::vector<std::string> texts;
    Frame frame;
    while (ReceiveFrame(receiver_, &frame) == Transfer::kDone) texts.push_back(TextOfFrame(frame));
    EXPECT_EQ(texts, GetParam().frameTexts);
}

const std::string kLetters = "abcdefghijklmnopqrstuvwxyz";
const std::string kFrameOfA(kFrameSize, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, SentText,
    ::testing::Values(
        SentCase{"Empty", "", {""}}, SentCase{"Reply", kReplyOk, {kReplyOk}},
        SentCase{"OneFrameFull", kFrameOfA, {kFrameOfA}},
        SentCase{"OneByteOver", kFrameOfA + "b", {kFrameOfA, "b"}},
        SentCase{"ThreeFrames", kFrameOfA + kFrameOfA + kLetters, {kFrameOfA, kFrameOfA, kLetters}},
        SentCase{"ZeroByteInside", std::string("ab\0cd", 5), {"ab"}}),
    [](const ::testing::TestParamInfo<SentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnelle
