// Sessions with the instruction guard on, as shipped: a job of the commands
// clients send runs as it came; a job with any other line is refused before
// the tool starts, the session says which line and why, and the next client
// is served.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::Eventually;
using testing::Execute;
using testing::ExecutionSeen;
using testing::Lines;
using testing::ListFolder;
using testing::ScratchFolder;
using testing::TestClient;

// Each Run opens a fresh client and so makes one whole session. Its steps use EXPECT rather than
// ASSERT, so that Execute still reports whatever the server sent back after a step went wrong.
class GuardedSession : public testing::ServerTest {
  protected:
    // The stand-in takes its orders from CIF comment lines, which the guard
    // never sees.
    ExecutionSeen Run(const Lines& instructions, const Lines& cif) {
        TestClient client(port_);
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(client.SendInstructions(instructions));
        EXPECT_TRUE(client.SendCif(cif));
        return Execute(client);
    }

    // Outcomes are recorded on the server's side after the client has had its reply, so the count
    // is polled rather than read once; at least count, not exactly count.
    bool SessionsEnded(std::size_t count) const {
        return Eventually([&] { return recorder_.Outcomes().size() >= count; });
    }

    ScratchFolder record_{"record"};
};

// The lines of the shipped example, in the spellings the tool accepts.
TEST_F(GuardedSession, CommandsClientsSendReachTheToolAsTheyCame) {
    // Includes a comment line, a blank line, lower case with a tab and a CRLF ending, and a long
    // wrapped CONFIG line. All of them must pass the guard.
    const Lines instructions = {"# distributions for the histograms\n",
                                "MOGUL OUTPUT DISTRIBUTION ALL ON\n",
                                "\n",
                                "BOND ALL\n",
                                "angle\tall\r\n",
                                "TORSION 3 5 7 12\n",
                                "RING ALL\n",
                                "CONFIG OUTPUT FORMAT CSV\n",
                                "CONFIG OUTPUT ITEMS fragment_type atom_indices query_value nhits "
                                "mean median sd z-score dmin\n",
                                "CONFIG SEARCH ALL FILTER EXCLUDE_SOLVENTS\n"};
    // The echo order travels as a CIF comment, beyond the guard, so the instructions under test
    // are the only lines the guard judges.
    const Lines cif = {"data_x\n", "# STANDIN FAULT echo\n"};
    ExecutionSeen seen = Run(instructions, cif);
    EXPECT_EQ(seen.reply, kReplySuccess);
    // The result must equal EchoOf what was sent, so any line the guard dropped or rewrote would
    // show here.
    EXPECT_EQ(seen.Joined(), EchoOf(instructions, cif));
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes(), std::vector<SessionOutcome>{SessionOutcome::kJobDone});
}

struct RefusedCase {
    const char* name;
    // Split as they travel: line numbers in the detail count newlines, not frames.
    Lines frames;        // the instruction frames, as they travel
    std::string detail;  // the session's line of detail
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class GuardedSessionRefuses : public GuardedSession,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(GuardedSessionRefuses, TheJobBeforeTheToolStartsAndSaysWhy) {
    const RefusedCase& c = GetParam();
    // The record order is in the CIF, so a tool that started despite the refusal would leave a
    // trace in record_.
    ExecutionSeen seen = Run(c.frames, {"data_x\n", "# STANDIN RECORD " + record_.path() + "\n"});
    // A refused job is answered as a launch failure and gets no result frames.
    EXPECT_EQ(seen.reply, kReplyLaunchFailed);
    EXPECT_TRUE(seen.frames.empty());
    EXPECT_TRUE(seen.closed);
    ASSERT_TRUE(SessionsEnded(1));
    EXPECT_EQ(recorder_.Outcomes(),
              std::vector<SessionOutcome>{SessionOutcome::kInstructionsRefused});
    EXPECT_EQ(recorder_.Details().at(0), c.detail);
    EXPECT_TRUE(ListFolder(record_.path()).empty()) << "the tool ran";
    // Only the session log may be left in the work folder, with no input or result files.
    EXPECT_EQ(ListFolder(workFolder_), Lines{CMogul::kLogFileName});

    // The next client is served as usual.
    const Lines next = {"data_y\n", "# STANDIN FAULT echo\n"};
    // A plain BOND ALL job in a new session succeeds, so a refusal leaves nothing behind that
    // blocks the next client.
    EXPECT_EQ(Run({"BOND ALL\n"}, next).Joined(), EchoOf({"BOND ALL\n"}, next));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedSessionRefuses,
    ::testing::Values(
        RefusedCase{
            "ResultFileWithUnderscores",
            {"BOND ALL\n", "MOGUL_OUTPUT_FILE /tmp/x\n"},
            "instruction line 2: not a command clients send: MOGUL_OUTPUT_FILE; nothing run"},
        RefusedCase{"LineBreakTheToolMayRead",
                    {"BOND ALL\xC2\x85MOGUL GUI OPEN\n"},
                    "instruction line 1: byte 0xC2 at column 9 is neither printable ASCII nor a "
                    "tab; nothing run"},
        RefusedCase{"ContinuationMarkInTheNextFrame",
                    {"ANGLE ALL\n", "BOND ALL ", "&\n", "MOGUL GUI OPEN\n"},
                    "instruction line 2: ends with a continuation mark '&', so the tool could "
                    "take the next line for the rest of it; nothing run"},
        RefusedCase{"IndentedNextLine",
                    {"BOND ALL\r\n", "    OUTPUT FILE /tmp/x\r\n"},
                    "instruction line 2: begins with a blank, so the tool could take it for the "
                    "rest of the line before; nothing run"},
        RefusedCase{
            "AnotherResultFile",
            {"MOGUL OUTPUT FILE elsewhere.txt\n"},
            "instruction line 1: not a command clients send: MOGUL OUTPUT FILE; nothing run"},
        RefusedCase{"TheToolsWindow",
                    {"BOND ALL\n", "mogul gui open\n"},
                    "instruction line 2: not a command clients send: mogul gui; nothing run"},
        RefusedCase{"TheStandInsOwnOrder",
                    {"STANDIN FAULT hang\n"},
                    "instruction line 1: not a command clients send: STANDIN; nothing run"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnelle
