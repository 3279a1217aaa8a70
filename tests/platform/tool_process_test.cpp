// The tool as the server runs it: what it is given besides its arguments,
// and what of it is left once its run has ended. This process has adopted
// its tools' leftovers, as the console server does.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::StandInToolPath;
using testing::WriteBytes;

// The ways a helper can try to outlive the tool that started it. On Windows
// every kind is a plain child, and starting a process takes long enough
// under Wine that one is all a short time limit leaves room for.
#ifdef _WIN32
const char* const kHelperKinds[] = {"child"};
#else
const char* const kHelperKinds[] = {"child", "grandchild", "setsid", "double-fork"};
#endif

class ToolProcessTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const platform::Status adopted = platform::AdoptToolLeftovers();
        ASSERT_TRUE(adopted.ok()) << adopted.ToString();
    }

    // Runs the stand-in on the job files of a CIF with no atoms and these
    // instruction lines, as a job does.
    platform::ToolRun Run(const std::vector<std::string>& lines, int timeLimitSeconds = 0) {
        const std::string ins = work_.File("mogul.ins");
        std::string bytes = "MOGUL MOLECULE FILE " + work_.File("mogul.cif") +
                            "\nMOGUL OUTPUT FILE " + work_.File("result.csv") + "\n";
        for (const std::string& line : lines) bytes += line + "\n";
        WriteBytes(ins, bytes);
        WriteBytes(work_.File("mogul.cif"), "data_x\n");
        platform::ToolLimits limits;
        limits.timeLimitSeconds = timeLimitSeconds;
        return platform::RunToolAndWait(StandInToolPath(), ins, limits);
    }

    // One LEAVE line for each kind of helper; the files their ids go to.
    std::vector<std::string> LeaveEveryKind(std::vector<std::string>& lines,
                                            const std::string& prefix) const {
        std::vector<std::string> idFiles;
        for (const char* kind : kHelperKinds) {
            idFiles.push_back(record_.File(prefix + kind + ".txt"));
            lines.push_back(std::string("STANDIN LEAVE ") + kind + " " + idFiles.back());
        }
        return idFiles;
    }

    // A POSIX run ends after its leftovers are reaped; on Windows,
    // terminating a job only begins the end of what is in it.
    static bool Gone(long process) {
#ifdef _WIN32
        return testing::Eventually([process] { return testing::ProcessHasEnded(process); });
#else
        return testing::ProcessHasEnded(process);
#endif
    }

    static long IdIn(const std::string& file) {
        const std::string text = ReadBytes(file);
        return text.empty() ? 0 : std::stol(text);
    }

    // Spaces in the names check that the paths reach the tool whole.
    ScratchFolder work_{"tool run"};
    ScratchFolder record_{"tool record"};
};

// The tool's own standard streams, and nothing else this process holds,
// even what it holds open for child processes to inherit.
TEST_F(ToolProcessTest, ToolGetsNoDescriptorButItsStandardOnes) {
    const std::string probe = record_.File("held-by-the-server.txt");
    WriteBytes(probe, "not the tool's");
#ifdef _WIN32
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE held = ::CreateFileA(probe.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    const int held = ::open(probe.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
#endif
    const platform::ToolRun run = Run({"STANDIN RECORD " + record_.path()});
#ifdef _WIN32
    ::CloseHandle(held);
#else
    ::close(held);
#endif
    ASSERT_TRUE(run.Finished()) << platform::DescribeToolEnd(run);
    const std::string inherited = ReadBytes(record_.File("inherited.txt"));
    EXPECT_EQ(inherited.find("held-by-the-server"), std::string::npos) << inherited;
#ifndef _WIN32
    EXPECT_EQ(inherited, "");
#endif
}

struct LeftoverCase {
    const char* name;
    const char* fault;     // empty: none
    int timeLimitSeconds;  // long enough for the helpers to be left first
    bool stopped;          // StopRunningTools ends the run
    platform::ToolEnd end;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

class ToolLeftovers : public ToolProcessTest, public ::testing::WithParamInterface<LeftoverCase> {};

// However a run ends, every helper the tool left, in its process group or
// out of it, has ended with it.
TEST_P(ToolLeftovers, NothingTheToolStartedOutlivesItsRun) {
    const LeftoverCase& c = GetParam();
    std::vector<std::string> lines;
    const std::vector<std::string> idFiles = LeaveEveryKind(lines, "helper ");
    if (*c.fault != '\0') lines.push_back(std::string("STANDIN FAULT ") + c.fault);

    // Once the tool has left its last helper, and until the run is over.
    std::atomic<bool> over{false};
    std::thread stopper([&] {
        if (!c.stopped) return;
        while (!over && !platform::PathExists(idFiles.back())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (!over) {
            platform::StopRunningTools();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const platform::ToolRun run = Run(lines, c.timeLimitSeconds);
    over = true;
    stopper.join();

    EXPECT_EQ(run.end, c.end) << platform::DescribeToolEnd(run);
    for (const std::string& idFile : idFiles) {
        const long helper = IdIn(idFile);
        ASSERT_GT(helper, 0) << idFile;
        EXPECT_TRUE(Gone(helper)) << idFile << ": helper " << helper << " outlived the run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, ToolLeftovers,
    ::testing::Values(LeftoverCase{"NormalEnd", "", 0, false, platform::ToolEnd::kExited},
                      LeftoverCase{"TimeLimit", "hang", 3, false, platform::ToolEnd::kTimedOut},
                      LeftoverCase{"Stop", "hang", 0, true, platform::ToolEnd::kStopped}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) {
        return std::string(info.param.name);
    });

// Tools run side by side: the end of one takes nothing of another that
// still runs, not even a helper of that tool whose parent has ended; that
// tool's helpers go when it ends.
TEST_F(ToolProcessTest, EndOfOneRunLeavesAnotherRunningToolAlone) {
    ScratchFolder otherWork("other tool run");
    const std::string release = record_.File("release");
    const std::string inGroup = record_.File("running grandchild.txt");
    const std::string ownChild = record_.File("running child.txt");
    const std::string ins = otherWork.File("mogul.ins");
    WriteBytes(otherWork.File("mogul.cif"), "data_x\n");
    WriteBytes(ins, "MOGUL MOLECULE FILE " + otherWork.File("mogul.cif") + "\nMOGUL OUTPUT FILE " +
                        otherWork.File("result.csv") + "\nSTANDIN LEAVE grandchild " + inGroup +
                        "\nSTANDIN LEAVE child " + ownChild + "\nSTANDIN HOLD " + release + "\n");
    std::atomic<bool> otherOver{false};
    platform::ToolRun otherRun;
    std::thread other([&] {
        otherRun = platform::RunToolAndWait(StandInToolPath(), ins);
        otherOver = true;
    });
    const bool helpersThere = testing::Eventually(
        [&] { return platform::PathExists(inGroup) && platform::PathExists(ownChild); });

    std::vector<std::string> lines;
    const std::vector<std::string> idFiles = LeaveEveryKind(lines, "ending ");
    const platform::ToolRun run = Run(lines);
    const bool otherStillRunning = !otherOver;
    const bool otherHelperAlive = !testing::ProcessHasEnded(IdIn(inGroup));
    WriteBytes(release, "");
    other.join();

    ASSERT_TRUE(helpersThere);
    EXPECT_TRUE(run.Finished()) << platform::DescribeToolEnd(run);
    for (const std::string& idFile : idFiles) EXPECT_TRUE(Gone(IdIn(idFile))) << idFile;
    EXPECT_TRUE(otherStillRunning) << "the end of one run ended another";
    EXPECT_TRUE(otherHelperAlive) << "the end of one run ended another run's helper";
    EXPECT_TRUE(otherRun.Finished()) << platform::DescribeToolEnd(otherRun);
    // Its result is whole: it ran to its own end after the other run's.
    EXPECT_EQ(ReadBytes(otherWork.File("result.csv")).rfind("Fragment Type,Atom Indices,", 0), 0u);
    for (const std::string& idFile : {inGroup, ownChild}) {
        EXPECT_TRUE(Gone(IdIn(idFile))) << idFile;
    }
}

}  // namespace
}  // namespace quarnelle
