/*
 * Checks how text and fixed-size frames convert into each other. FrameOf builds a frame from raw
 * bytes, and TextOfFrame reads the text back up to the first zero byte. FramesOfText splits
 * outgoing text into zero-padded frames. KeywordOf and IsKeyword match received text against the
 * protocol keywords.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnelle {
namespace {

// Raw bytes given to FrameOf, and the text TextOfFrame should read back from that frame.
struct ReceivedCase {
    const char* name;
    std::string bytes;  // what the receive put into the zeroed frame
    std::string text;
};

void PrintTo(const ReceivedCase& c, std::ostream* out) { *out << c.name; }

class ReceivedFrame : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(ReceivedFrame, CarriesTheTextUpToItsFirstZeroByte) {
    EXPECT_EQ(TextOfFrame(FrameOf(GetParam().bytes)), GetParam().text);
}

// With no zero byte anywhere, the whole kFrameSize bytes come back as text, so the reader stops at
// the frame's end rather than running past it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedFrame,
    ::testing::Values(ReceivedCase{"NothingButZeroBytes", std::string(kFrameSize, '\0'), ""},
                      ReceivedCase{"BareKeyword", "MOGUL_VERSION", "MOGUL_VERSION"},
                      ReceivedCase{"NoZeroByteAtAll", std::string(kFrameSize, 'x'),
                                   std::string(kFrameSize, 'x')},
                      ReceivedCase{"ZeroByteInside", std::string("ab\0cd", 5), "ab"},
                      ReceivedCase{"LineFeedKept", "data_x\n", "data_x\n"}),
    [](const ::testing::TestParamInfo<ReceivedCase>& info) {
        return std::string(info.param.name);
    });

// The expected lengths assume each frame carries at most kFrameSize bytes of text, which the cases
// take to be 128.
struct OutgoingCase {
    std::size_t length;
    std::vector<std::size_t> frameTexts;  // the length of the text each frame carries
};

void PrintTo(const OutgoingCase& c, std::ostream* out) { *out << c.length << " bytes"; }

class OutgoingText : public ::testing::TestWithParam<OutgoingCase> {};

TEST_P(OutgoingText, TravelsInFramesThatJoinToIt) {
    std::string text;
    // The letters cycle a to z, so a dropped, repeated or reordered piece changes the joined text;
    // index 27, for example, gives 'b'.
    for (std::size_t i = 0; i < GetParam().length; ++i) text += static_cast<char>('a' + i % 26);

    std::vector<Frame> frames = FramesOfText(text);

    std::vector<std::size_t> lengths;
    std::string joined;
    for (const Frame& frame : frames) {
        std::string carried = TextOfFrame(frame);
        lengths.push_back(carried.size());
        joined += carried;
        // Everything behind a short text is zero.
        for (std::size_t i = carried.size(); i < kFrameSize; ++i) ASSERT_EQ(frame[i], '\0');
    }
    // Comparing the lengths frame by frame catches a split at the wrong place even when the joined
    // text would still match.
    EXPECT_EQ(lengths, GetParam().frameTexts);
    EXPECT_EQ(joined, text);
}

// Empty text still yields one all-zero frame. The 600 case splits as 4 × 128 + 88, and 254 as 128
// + 126.
INSTANTIATE_TEST_SUITE_P(Lengths, OutgoingText,
                         ::testing::Values(OutgoingCase{0, {0}}, OutgoingCase{2, {2}},
                                           OutgoingCase{127, {127}}, OutgoingCase{128, {128}},
                                           OutgoingCase{129, {128, 1}},
                                           OutgoingCase{254, {128, 126}},
                                           OutgoingCase{256, {128, 128}},
                                           OutgoingCase{600, {128, 128, 128, 128, 88}}),
                         [](const ::testing::TestParamInfo<OutgoingCase>& info) {
                             // Gives each case a name such as "Of600", built from its text length.
                             return "Of" + std::to_string(info.param.length);
                         });

// Result pieces read from a file may hold zero bytes; what follows the first
// one never travels.
TEST(OutgoingText, StopsAtItsFirstZeroByte) {
    // The length argument keeps the zero byte and "cd" in the string, so FramesOfText actually
    // sees them.
    std::vector<Frame> frames = FramesOfText(std::string("ab\0cd", 5));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], FrameOf("ab"));
}

struct KeywordCase {
    const char* name;
    std::string text;
    Keyword keyword;
};

void PrintTo(const KeywordCase& c, std::ostream* out) { *out << c.name; }

class ReceivedText : public ::testing::TestWithParam<KeywordCase> {};

// Both calls must agree: IsKeyword is true exactly when KeywordOf gives something other than
// kNone.
TEST_P(ReceivedText, IsAKeywordOnlyWhenEqualToOneByteForByte) {
    EXPECT_EQ(KeywordOf(GetParam().text), GetParam().keyword);
    EXPECT_EQ(IsKeyword(GetParam().text), GetParam().keyword != Keyword::kNone);
}

// The near misses (a trailing line feed, a leading space, lower case, a prefix, the reply text and
// empty text) all give kNone, because matching is exact and byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedText,
    ::testing::Values(KeywordCase{"Version", kKeywordVersion, Keyword::kVersion},
                      KeywordCase{"InsStart", kKeywordInsStart, Keyword::kInsStart},
                      KeywordCase{"InsEnd", kKeywordInsEnd, Keyword::kInsEnd},
                      KeywordCase{"CifStart", kKeywordCifStart, Keyword::kCifStart},
                      KeywordCase{"CifEnd", kKeywordCifEnd, Keyword::kCifEnd},
                      KeywordCase{"Execute", kKeywordExecute, Keyword::kExecute},
                      KeywordCase{"End", kKeywordEnd, Keyword::kEnd},
                      KeywordCase{"WithLineFeed", "MOGUL_END\n", Keyword::kNone},
                      KeywordCase{"WithSpace", " MOGUL_END", Keyword::kNone},
                      KeywordCase{"LowerCase", "mogul_end", Keyword::kNone},
                      KeywordCase{"Prefix", "MOGUL_EN", Keyword::kNone},
                      KeywordCase{"Reply", kReplyOk, Keyword::kNone},
                      KeywordCase{"Empty", "", Keyword::kNone}),
    [](const ::testing::TestParamInfo<KeywordCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace quarnelle
