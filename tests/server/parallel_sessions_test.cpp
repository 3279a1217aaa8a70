// Sessions served at once: each has a work folder of its own, no folder ever
// holds two jobs at a time (not even across a restart), and a run with every
// slot busy leaves the next client waiting rather than sharing.
//
// The stand-in appends "start <folder>" and "end <folder>" to a record of its
// runs and holds each run until the test lets it go, so overlap and order are
// read from that record, never from the clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "protocol/frame.h"
#include "server/session_slots.h"
#include "tests/support/server_fixture.h"

namespace quarnelle {
namespace {

using testing::AsWrittenInTextMode;
using testing::Data;
using testing::Event;
using testing::Eventually;
using testing::Execute;
using testing::ExecutionSeen;
using testing::JoinedLines;
using testing::Lines;
using testing::ListFolder;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::TestClient;
using testing::WriteBytes;

// Long enough for a server that wrongly starts a run to have done so.
constexpr int kGraceMilliseconds = 1500;

struct RunEntry {
    std::string kind;  // "start" or "end"
    std::string folder;
};

std::vector<RunEntry> ParseRuns(const std::string& bytes) {
    std::vector<RunEntry> entries;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t space = line.find(' ');
        entries.push_back({line.substr(0, space),
                           space == std::string::npos ? std::string() : line.substr(space + 1)});
    }
    return entries;
}

std::string Describe(const std::vector<RunEntry>& entries) {
    std::string text;
    for (const RunEntry& entry : entries) text += entry.kind + " " + entry.folder + "\n";
    return text;
}

int Count(const std::vector<RunEntry>& entries, const std::string& kind) {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [&](const RunEntry& e) { return e.kind == kind; }));
}

// The stand-in's runs, in the order they began and ended.
class RunsRecord {
  public:
    std::string Instruction() const { return "STANDIN RUNS " + file_ + "\n"; }
    std::vector<RunEntry> Entries() const { return ParseRuns(ReadBytes(file_)); }
    int Starts() const { return Count(Entries(), "start"); }

    // False as soon as a run beyond `expected` starts within the grace time.
    bool NoMoreStartsThan(int expected) const {
        for (int waited = 0; waited < kGraceMilliseconds; waited += 10) {
            if (Starts() > expected) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Starts() <= expected;
    }

  private:
    ScratchFolder folder_{"runs"};
    std::string file_ = folder_.File("runs.txt");
};

// A file the stand-in waits for before it goes on with its run.
class Gate {
  public:
    explicit Gate(const std::string& name) : file_(folder_.File(name)) {}
    std::string Instruction() const { return "STANDIN HOLD " + file_ + "\n"; }
    void Open() const { WriteBytes(file_, ""); }

  private:
    ScratchFolder folder_{"gate"};
    std::string file_;
};

// One client's whole job on a thread of its own, from connecting to the end
// of the connection.
class Job {
  public:
    Job(int port, std::string name, const RunsRecord& runs, bool held)
        : name_(std::move(name)), gate_(name_) {
        instructions_ = {"STANDIN FAULT echo\n", runs.Instruction()};
        if (held) instructions_.push_back(gate_.Instruction());
        cif_ = {"data_" + name_ + "\n", "_cell_length_a 5.1\n"};
        thread_ = std::thread([this, port] { Run(port); });
    }

    ~Job() { Wait(); }

    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    void Let() const { gate_.Open(); }
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

    const std::string& name() const { return name_; }
    const Lines& instructions() const { return instructions_; }
    const Lines& cif() const { return cif_; }
    const std::string& version() const { return version_; }
    const ExecutionSeen& seen() const { return seen_; }  // after Wait
    bool sent() const { return sent_; }

  private:
    void Run(int port) {
        TestClient client(port);
        version_ = client.Request(kKeywordVersion);
        sent_ = client.SendInstructions(instructions_) && client.SendCif(cif_);
        if (sent_) seen_ = Execute(client);
    }

    std::string name_;
    Gate gate_;
    Lines instructions_;
    Lines cif_;
    std::string version_;
    bool sent_ = false;
    ExecutionSeen seen_;
    std::thread thread_;
};

// A server whose work folder lies in a folder of the test's own, so that the
// slots' sibling folders are found there, and removed with it.
class ParallelSessionsTest : public testing::UnguardedServerTest {
  protected:
    ParallelSessionsTest() {
        auto lock = param_.LockFields();
        workFolder_ = base_.File("VELDAN_MOGUL_TEMP");
        param_.sessionLimit = 2;
    }

    std::string Slot(int slot) const { return SlotWorkFolder(workFolder_, slot); }

    // A held job's stand-in waits after its "start" line until Let().
    Job& Start(const std::string& name, bool held = true) {
        jobs_.push_back(std::make_unique<Job>(port_, name, runs_, held));
        return *jobs_.back();
    }

    // Whatever the test got to, every job is let go and joined, so a failed
    // assertion never leaves a thread or a stand-in behind; a job waiting
    // for another's folder needs that one let go first.
    void TearDown() override {
        for (const auto& job : jobs_) job->Let();
        for (const auto& job : jobs_) job->Wait();
        ServerTest::TearDown();
    }

    // What the echo mode gives for `job` run in `folder`.
    static std::string EchoIn(const std::string& folder, const Job& job) {
        return "=== instructions ===\nMOGUL MOLECULE FILE " +
               platform::JoinPath(folder, CMogul::kCifFileName) + "\nMOGUL OUTPUT FILE " +
               platform::JoinPath(folder, CMogul::kResultFileName) + "\n" +
               JoinedLines(job.instructions()) + "=== molecule ===\n" + JoinedLines(job.cif()) +
               "=== end ===\n";
    }

    // The slot folder whose files the job's result names, having got its
    // own CIF back whole; empty when none fits, as when jobs got mixed up.
    std::string FolderOf(const Job& job) const {
        if (job.seen().reply != kReplySuccess || !job.seen().closed) return std::string();
        for (int slot = 1; slot <= kHighestSessionLimit; ++slot) {
            if (job.seen().Joined() == EchoIn(Slot(slot), job)) return Slot(slot);
        }
        return std::string();
    }

    void ExpectServed(const Job& job) const {
        EXPECT_EQ(job.version(), "1") << job.name();
        EXPECT_TRUE(job.sent()) << job.name();
        EXPECT_NE(FolderOf(job), "") << job.name() << " got:\n" << job.seen().Joined();
    }

    // The session log a job leaves in its folder: its own exchange, whole.
    static std::string LogOf(const Job& job) {
        std::string log = Event(1, kKeywordVersion) + Event(1, "1") + Event(2, kKeywordInsStart);
        for (const std::string& line : job.instructions()) log += Data(3, line);
        log += Event(4, kKeywordInsEnd) + Event(5, kKeywordCifStart);
        for (const std::string& line : job.cif()) log += Data(6, line);
        log += Event(7, kKeywordCifEnd) + Event(8, kKeywordExecute) + Event(51, kReplySuccess);
        for (const std::string& frame : job.seen().frames) log += Data(52, frame);
        return AsWrittenInTextMode(log + Event(53, kReplyEnd));
    }

    // Restarts the server on the same port, as the program does.
    void Restart() {
        StopServer(param_);
        param_.port = port_;
        ASSERT_EQ(StartServer(param_), kServerStarted);
        ASSERT_EQ(BoundPort(param_), port_);
    }

    ScratchFolder base_{"shared temp"};
    RunsRecord runs_;
    std::vector<std::unique_ptr<Job>> jobs_;
};

TEST_F(ParallelSessionsTest, TwoJobsRunAtOnceEachInItsOwnFolder) {
    Job& first = Start("first");
    Job& second = Start("second");
    // Both runs are held until the test lets them go, so only a server that
    // runs them at once ever shows two begun.
    ASSERT_TRUE(Eventually([this] { return runs_.Starts() == 2; })) << Describe(runs_.Entries());
    first.Let();
    second.Let();
    first.Wait();
    second.Wait();

    ExpectServed(first);
    ExpectServed(second);
    EXPECT_EQ((std::set<std::string>{FolderOf(first), FolderOf(second)}),
              (std::set<std::string>{Slot(1), Slot(2)}));
    const std::vector<RunEntry> entries = runs_.Entries();
    ASSERT_EQ(entries.size(), 4u) << Describe(entries);
    EXPECT_EQ(entries[0].kind, "start");
    EXPECT_EQ(entries[1].kind, "start");
    EXPECT_EQ((std::set<std::string>{entries[0].folder, entries[1].folder}),
              (std::set<std::string>{Slot(1), Slot(2)}));
    EXPECT_EQ(ReadBytes(platform::JoinPath(FolderOf(first), CMogul::kLogFileName)), LogOf(first));
    EXPECT_EQ(ReadBytes(platform::JoinPath(FolderOf(second), CMogul::kLogFileName)), LogOf(second));
    EXPECT_TRUE(Eventually([this] { return recorder_.Outcomes().size() == 2; }));
    EXPECT_EQ(recorder_.Outcomes(),
              (std::vector<SessionOutcome>{SessionOutcome::kJobDone, SessionOutcome::kJobDone}));
}

TEST_F(ParallelSessionsTest, WithEverySlotBusyTheNextClientWaitsForAFreeOne) {
    Job& first = Start("first");
    Job& second = Start("second");
    ASSERT_TRUE(Eventually([this] { return runs_.Starts() == 2; })) << Describe(runs_.Entries());

    TestClient third(port_);
    ASSERT_TRUE(third.connected());  // waits in the backlog
    ASSERT_TRUE(third.Send(kKeywordVersion));
    ASSERT_TRUE(third.QuietFor(kGraceMilliseconds)) << "served with every slot busy";

    first.Let();
    first.Wait();
    ExpectServed(first);
    std::string reply;
    ASSERT_TRUE(third.Receive(&reply));
    EXPECT_EQ(reply, "1");
    ASSERT_TRUE(third.SendInstructions({"STANDIN FAULT echo\n", runs_.Instruction()}));
    ASSERT_TRUE(third.SendCif({"data_third\n"}));
    ExecutionSeen seen = Execute(third);
    EXPECT_EQ(seen.reply, kReplySuccess);
    EXPECT_TRUE(seen.closed);
    // The slot the first job left, since the second still holds the other.
    const std::string freed = FolderOf(first);
    EXPECT_NE(seen.Joined().find("MOGUL OUTPUT FILE " +
                                 platform::JoinPath(freed, CMogul::kResultFileName) + "\n"),
              std::string::npos)
        << seen.Joined();
    EXPECT_NE(seen.Joined().find("=== molecule ===\ndata_third\n=== end ===\n"), std::string::npos);

    second.Let();
    second.Wait();
    ExpectServed(second);
    const std::vector<RunEntry> entries = runs_.Entries();
    ASSERT_EQ(entries.size(), 6u) << Describe(entries);
    EXPECT_EQ(
        Describe(std::vector<RunEntry>(entries.begin() + 2, entries.end())),
        Describe({{"end", freed}, {"start", freed}, {"end", freed}, {"end", FolderOf(second)}}));
}

TEST_F(ParallelSessionsTest, RestartWhileBusyNeverPutsTwoRunsInOneFolder) {
    Job& oldFirst = Start("old_first");
    Job& oldSecond = Start("old_second");
    ASSERT_TRUE(Eventually([this] { return runs_.Starts() == 2; })) << Describe(runs_.Entries());

    ASSERT_NO_FATAL_FAILURE(Restart());
    Job& newFirst = Start("new_first", false);
    Job& newSecond = Start("new_second", false);
    // Every folder is still in use by the old run's jobs.
    EXPECT_TRUE(runs_.NoMoreStartsThan(2)) << Describe(runs_.Entries());

    oldFirst.Let();
    oldSecond.Let();
    for (Job* job : {&oldFirst, &oldSecond, &newFirst, &newSecond}) {
        job->Wait();
        ExpectServed(*job);
    }
    EXPECT_NE(FolderOf(newFirst), FolderOf(newSecond));

    const std::vector<RunEntry> entries = runs_.Entries();
    EXPECT_EQ(Count(entries, "start"), 4) << Describe(entries);
    EXPECT_EQ(Count(entries, "end"), 4) << Describe(entries);
    std::map<std::string, std::string> lastKind;
    for (const RunEntry& entry : entries) {
        EXPECT_TRUE(entry.folder == Slot(1) || entry.folder == Slot(2)) << entry.folder;
        std::string& last = lastKind[entry.folder];
        EXPECT_NE(entry.kind, last.empty() ? std::string("end") : last)
            << "two runs at once in " << entry.folder << ":\n"
            << Describe(entries);
        last = entry.kind;
    }
}

class OneSessionAtATime : public ParallelSessionsTest {
  protected:
    OneSessionAtATime() { param_.sessionLimit = 1; }
};

TEST_F(OneSessionAtATime, ClientsAreServedOneAfterTheOtherInOneFolder) {
    Job& first = Start("first");
    ASSERT_TRUE(Eventually([this] { return runs_.Starts() == 1; })) << Describe(runs_.Entries());
    Job& second = Start("second", false);
    EXPECT_TRUE(runs_.NoMoreStartsThan(1)) << Describe(runs_.Entries());

    first.Let();
    first.Wait();
    second.Wait();
    ExpectServed(first);
    ExpectServed(second);
    EXPECT_EQ(FolderOf(first), workFolder_);
    EXPECT_EQ(FolderOf(second), workFolder_);
    EXPECT_EQ(Describe(runs_.Entries()), Describe({{"start", workFolder_},
                                                   {"end", workFolder_},
                                                   {"start", workFolder_},
                                                   {"end", workFolder_}}));
    EXPECT_EQ(ListFolder(base_.path()), Lines{"VELDAN_MOGUL_TEMP"});
    EXPECT_EQ(ReadBytes(platform::JoinPath(workFolder_, CMogul::kLogFileName)), LogOf(second));
}

}  // namespace
}  // namespace quarnelle
