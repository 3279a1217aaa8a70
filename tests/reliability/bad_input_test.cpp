// Input no well-behaved client sends: every frame is taken as the protocol
// defines it (a text up to its first zero byte, a keyword only when it
// matches exactly), nothing is lost, and nothing ends the server.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/reliability/reliability_fixture.h"

namespace quarnelle {
namespace {

using testing::AsWrittenInTextMode;
using testing::Data;
using testing::Event;
using testing::Execute;
using testing::ExecutionSeen;
using testing::Lines;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::TestClient;

// Each frame is at most one frame's worth of bytes and travels zero padded.
using Frames = std::vector<std::string>;

std::string TextOf(const std::string& frame) { return frame.substr(0, frame.find('\0')); }

Frames RandomFrames() {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(1, kFrameSize);
    Frames frames;
    for (int i = 0; i < 300; ++i) {
        std::string frame(length(random), '\0');
        for (char& c : frame) c = static_cast<char>(byte(random));
        frames.push_back(frame);
    }
    return frames;
}

Frames ZeroFrames() {
    // Whole frames of zeros, and zeros behind a text.
    return {std::string(kFrameSize, '\0'), std::string(kFrameSize, '\0'),
            std::string("BOND") + std::string(kFrameSize - 4, '\0'), std::string(kFrameSize, '\0')};
}

const char* const kKeywords[] = {kKeywordVersion,  kKeywordInsStart, kKeywordInsEnd,
                                 kKeywordCifStart, kKeywordCifEnd,   kKeywordExecute,
                                 kKeywordEnd};

Frames KeywordsWith(const std::function<std::string(const std::string&)>& change) {
    Frames frames;
    for (const char* keyword : kKeywords) frames.push_back(change(keyword));
    return frames;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct BadInputCase {
    const char* name;
    std::function<Frames()> frames;
};

void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

class BadInput : public testing::ReliabilityTest,
                 public ::testing::WithParamInterface<BadInputCase> {
  protected:
    // Sends `frame` zero padded to a whole frame, as one send.
    static bool SendFrame(TestClient& client, const std::string& frame) {
        return client.SendRaw(frame + std::string(kFrameSize - frame.size(), '\0'));
    }

    ScratchFolder record_{"record"};
};

// Outside both modes no such frame gets a reply or a log entry; inside the
// instruction lines each is one data line, answered, logged and handed to the
// tool byte for byte. The session then ends as usual and the next client is
// served.
TEST_P(BadInput, IsTakenAsTheProtocolDefinesAndLosesNothing) {
    Frames frames = GetParam().frames();
    std::string recordLine = "STANDIN RECORD " + record_.path() + "\n";
    {
        TestClient client(port_);
        for (const std::string& frame : frames) ASSERT_TRUE(SendFrame(client, frame));
        // The first reply of the session is the one to the version.
        EXPECT_EQ(client.Request(kKeywordVersion), "1");

        ASSERT_EQ(client.Request(kKeywordInsStart), kReplyOk);
        ASSERT_EQ(client.Request(recordLine), kReplyOk);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(SendFrame(client, frames[i]));
            std::string reply;
            ASSERT_TRUE(client.Receive(&reply)) << "frame " << i;
            ASSERT_EQ(reply, kReplyOk) << "frame " << i;
        }
        ASSERT_EQ(client.Request(kKeywordInsEnd), kReplyOk);
        ASSERT_TRUE(client.SendCif(CifOf("bad input")));
        ExecutionSeen seen = Execute(client);
        EXPECT_EQ(seen.reply, kReplySuccess);
        EXPECT_TRUE(seen.endFrame);
        EXPECT_TRUE(seen.closed);
    }

    std::string texts;
    std::string logged;
    for (const std::string& frame : frames) {
        texts += TextOf(frame);
        logged += Data(kLogInsLine, TextOf(frame));
    }
    std::string header = "MOGUL MOLECULE FILE " + platform::JoinPath(workFolder_, "mogul.cif") +
                         "\nMOGUL OUTPUT FILE " + platform::JoinPath(workFolder_, "result.txt") +
                         "\n";
    EXPECT_EQ(ReadBytes(record_.File("mogul.ins")),
              AsWrittenInTextMode(header + recordLine + texts));

    std::string logStart =
        AsWrittenInTextMode(Event(kLogVersion, kKeywordVersion) + Event(kLogVersion, "1") +
                            Event(kLogInsStart, kKeywordInsStart) + Data(kLogInsLine, recordLine) +
                            logged + Event(kLogInsEnd, kKeywordInsEnd));
    EXPECT_EQ(Log().substr(0, logStart.size()), logStart);
    EXPECT_EQ(recorder_.Outcomes(), std::vector<SessionOutcome>{SessionOutcome::kJobDone});
    ExpectOnlyTheLogLeft();

    ExpectServedNormally("next");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadInputCase{"RandomBytes", RandomFrames}, BadInputCase{"OnlyZeros", ZeroFrames},
        BadInputCase{"KeywordsWithATrailingSpace",
                     [] { return KeywordsWith([](const std::string& k) { return k + " "; }); }},
        BadInputCase{"KeywordsWithCrLf",
                     [] { return KeywordsWith([](const std::string& k) { return k + "\r\n"; }); }},
        BadInputCase{"KeywordsWithALineFeed",
                     [] { return KeywordsWith([](const std::string& k) { return k + "\n"; }); }},
        BadInputCase{"KeywordsInLowerCase", [] { return KeywordsWith(Lower); }},
        BadInputCase{"KeywordsWithALeadingSpace",
                     [] { return KeywordsWith([](const std::string& k) { return " " + k; }); }},
        BadInputCase{"KeywordsCutShort",
                     [] {
                         return KeywordsWith(
                             [](const std::string& k) { return k.substr(0, k.size() - 1); });
                     }}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) {
        return std::string(info.param.name);
    });

// The session sets no limit on the number of lines: all of them reach the
// tool, in order, and the log holds every one.
#ifdef _WIN32
// Every frame is a round trip through Wine's socket emulation.
constexpr int kManyLines = 20000;
#else
constexpr int kManyLines = 1000000;
#endif

class ManyLines : public testing::ReliabilityTest {};

TEST_F(ManyLines, AllReachTheToolAndTheLog) {
    ScratchFolder record("record");
    std::string lines;
    std::string logged;
    {
        TestClient client(port_);
        ASSERT_TRUE(client.SendInstructions({"STANDIN RECORD " + record.path() + "\n"}));
        ASSERT_EQ(client.Request(kKeywordCifStart), kReplyOk);
        for (int i = 0; i < kManyLines; ++i) {
            std::string line = "ATOM " + std::to_string(i) + "\n";
            ASSERT_EQ(client.Request(line), kReplyOk) << "line " << i;
            lines += line;
            logged += Data(kLogCifLine, line);
        }
        ASSERT_EQ(client.Request(kKeywordCifEnd), kReplyOk);
        ExecutionSeen seen = Execute(client);
        EXPECT_EQ(seen.reply, kReplySuccess);
        EXPECT_TRUE(seen.closed);
    }
    EXPECT_TRUE(ReadBytes(record.File("mogul.cif")) == AsWrittenInTextMode(lines))
        << "the tool's molecule file differs from the lines sent";
    std::string log = Log();
    std::string expected = AsWrittenInTextMode(Event(kLogCifStart, kKeywordCifStart) + logged +
                                               Event(kLogCifEnd, kKeywordCifEnd));
    EXPECT_TRUE(log.find(expected) != std::string::npos) << "the log lacks lines";
    ExpectOnlyTheLogLeft();

    ExpectServedNormally("next");
}

}  // namespace
}  // namespace quarnelle
