// The console server's lines about sessions and refused peers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "headless/line_queue.h"
#include "headless/refusal_report.h"
#include "headless/session_line.h"

namespace quarnelle::headless {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::seconds;

// A flood from one address gives its first line, then one count a period;
// other addresses are reported on their own.
TEST(RefusalReport, AFloodGivesOneLineAndOneCountAPeriod) {
    RefusalReport report(seconds(60));
    const RefusalReport::Clock::time_point start;
    EXPECT_EQ(report.Refused("10.2.0.7:40000", start),
              Lines{"10.2.0.7:40000: refused, address not allowed"});
    for (int i = 1; i <= 1234; ++i) {
        EXPECT_TRUE(report.Refused("10.2.0.7:" + std::to_string(40000 + i), start + seconds(i % 59))
                        .empty());
    }
    EXPECT_EQ(report.Refused("[fd00::5]:7", start + seconds(1)),
              Lines{"[fd00::5]:7: refused, address not allowed"});
    EXPECT_TRUE(report.PeriodsOver(start + seconds(59)).empty());
    EXPECT_EQ(report.PeriodsOver(start + seconds(61)),
              (Lines{"10.2.0.0/24: 1,234 more connections refused in the last 60 s, address "
                     "not allowed"}));
    // Counted once only; the address with a single refusal leaves no count.
    EXPECT_TRUE(report.PeriodsOver(start + seconds(200)).empty());
}

TEST(RefusalReport, ARefusalAfterThePeriodReportsTheCountFirst) {
    RefusalReport report(seconds(60));
    const RefusalReport::Clock::time_point start;
    report.Refused("10.2.0.7:1", start);
    report.Refused("10.2.0.7:2", start + seconds(10));
    EXPECT_EQ(report.Refused("10.2.0.7:3", start + seconds(70)),
              (Lines{"10.2.0.0/24: 1 more connection refused in the last 60 s, address not "
                     "allowed",
                     "10.2.0.7:3: refused, address not allowed"}));
}

// A party that holds a whole /24 or /64 and takes a new address for each
// connection gets one line a period, as one address does; its neighbours
// beyond that network are reported on their own.
TEST(RefusalReport, AddressesOfOneNetworkShareTheirPeriod) {
    struct {
        const char* first;
        std::vector<std::string> sameNetwork;
        const char* network;
        const char* neighbour;  // just outside the network
    } const cases[] = {
        {"10.2.0.7:1", {"10.2.0.8:2", "10.2.0.255:3", "10.2.0.0:4"}, "10.2.0.0/24", "10.2.1.7:5"},
        {"[fd00:0:0:1::5]:1",
         {"[fd00:0:0:1::6]:2", "[fd00:0:0:1:ffff:ffff:ffff:ffff]:3", "[fd00:0:0:1:1:2:3:4]:4"},
         "fd00:0:0:1::/64",
         "[fd00:0:0:2::5]:5"},
        {"[::ffff:10.2.0.7]:1",
         {"10.2.0.9:2", "[::ffff:10.2.0.200]:3"},
         "10.2.0.0/24",
         "[::ffff:10.3.0.7]:5"},
    };
    for (const auto& c : cases) {
        RefusalReport report(seconds(60));
        const RefusalReport::Clock::time_point start;
        EXPECT_EQ(report.Refused(c.first, start).size(), 1u) << c.first;
        for (const std::string& peer : c.sameNetwork) {
            EXPECT_TRUE(report.Refused(peer, start + seconds(1)).empty()) << peer;
        }
        EXPECT_EQ(report.Refused(c.neighbour, start + seconds(2)),
                  Lines{std::string(c.neighbour) + ": refused, address not allowed"});
        const std::string count = std::to_string(c.sameNetwork.size());
        EXPECT_EQ(report.PeriodsOver(start + seconds(61)),
                  Lines{std::string(c.network) + ": " + count +
                        " more connections refused in the last 60 s, address not allowed"});
    }
}

TEST(RefusalReport, AddressOfPeerDropsThePort) {
    EXPECT_EQ(AddressOfPeer("127.0.0.1:58466"), "127.0.0.1");
    EXPECT_EQ(AddressOfPeer("[::1]:58466"), "::1");
    EXPECT_EQ(AddressOfPeer("[fd00::1:2]:1"), "fd00::1:2");
}

// A destination that takes nothing (a standard error nobody reads) holds up
// no caller: lines beyond the queue's room are dropped and counted, and the
// count follows the lines kept once the destination takes again.
TEST(LineQueue, AStalledDestinationDropsAndCountsLinesAndSaysSoOnceItDrains) {
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = true;
    bool inSink = false;
    Lines written;
    auto sink = [&](const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex);
        inSink = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !stalled; });
        written.push_back(line);
    };
    LineQueue queue(
        sink, [](unsigned long dropped) { return std::to_string(dropped) + " dropped\n"; }, 16);

    queue.Push("first\n");
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, seconds(60), [&] { return inSink; }));
    }
    // The writer is stuck on the first line; these return at once all the same.
    for (const char* line : {"second\n", "third\n", "fourth\n", "fifth\n"}) queue.Push(line);
    EXPECT_FALSE(queue.Drain(std::chrono::milliseconds(0))) << "nothing can be written yet";
    {
        std::lock_guard<std::mutex> lock(mutex);
        stalled = false;
    }
    changed.notify_all();
    ASSERT_TRUE(queue.Drain(seconds(60)));
    EXPECT_EQ(written, (Lines{"first\n", "second\n", "third\n", "2 dropped\n"}));

    // Drained, it keeps every line again.
    queue.Push("sixth\n");
    ASSERT_TRUE(queue.Drain(seconds(60)));
    EXPECT_EQ(written.back(), "sixth\n");
}

TEST(SessionLine, NamesWhatAnAdministratorNeeds) {
    SessionReport report;
    report.outcome = SessionOutcome::kToolCrashed;
    report.detail = "tool ended by signal 6 (Aborted): result dropped";
    report.duration = std::chrono::milliseconds(1234);
    report.figures = JobFigures{3, 101, 0, 0};
    report.toolRun.end = platform::ToolEnd::kCrashed;
    report.toolRun.code = 6;
    EXPECT_EQ(SessionLine("127.0.0.1:54050", report),
              "127.0.0.1:54050: tool ended by signal 6 (Aborted): result dropped; "
              "duration=1.234s ins_lines=3 cif_lines=101 result_lines=0 result_bytes=0 "
              "tool=signal:6");
    EXPECT_TRUE(IsFailure(report.outcome));
    EXPECT_FALSE(IsFailure(SessionOutcome::kJobDone));
    EXPECT_FALSE(IsFailure(SessionOutcome::kClientLeft));
}

TEST(SessionLine, ToolFieldForEveryEnd) {
    struct {
        platform::ToolEnd end;
        unsigned long code;
        int seconds;
        const char* field;
    } const cases[] = {
        {platform::ToolEnd::kNotStarted, 0, 0, "none"},
        {platform::ToolEnd::kExited, 3, 0, "exit:3"},
        {platform::ToolEnd::kCrashed, 11, 0, "signal:11"},
        {platform::ToolEnd::kCrashed, 0xC0000005UL, 0, "exception:0xC0000005"},
        {platform::ToolEnd::kTimedOut, 0, 600, "timeout:600s"},
        {platform::ToolEnd::kStopped, 0, 0, "stopped"},
    };
    for (const auto& c : cases) {
        platform::ToolRun run;
        run.end = c.end;
        run.code = c.code;
        run.seconds = c.seconds;
        EXPECT_EQ(ToolField(run), c.field);
    }
}

}  // namespace
}  // namespace quarnelle::headless
