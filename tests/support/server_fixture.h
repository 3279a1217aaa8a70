#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "server/listener.h"
#include "server/mogul_job.h"
#include "tests/support/test_client.h"
#include "tests/support/test_support.h"

namespace quarnelle::testing {

// Keeps what the observer hears, for reading on the test's thread.
class OutcomeRecorder {
  public:
    SessionObserver Observer() {
        return [this](const std::string& peer, const SessionReport& report) {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.emplace_back(peer, report.outcome);
            details_.push_back(report.detail);
            reports_.push_back(report);
        };
    }

    std::vector<std::pair<std::string, SessionOutcome>> Heard() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

    std::vector<SessionReport> Reports() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }

    // One line a session: empty where the outcome said it all.
    std::vector<std::string> Details() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return details_;
    }

    std::vector<SessionOutcome> Outcomes() const {
        std::vector<SessionOutcome> outcomes;
        for (const auto& entry : Heard()) outcomes.push_back(entry.second);
        return outcomes;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, SessionOutcome>> heard_;
    std::vector<std::string> details_;
    std::vector<SessionReport> reports_;
};

using Lines = std::vector<std::string>;

inline std::string JoinedLines(const Lines& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += line;
    return joined;
}

// Expected log entries: events end with a line end, data lines carry their own.
inline std::string Event(int code, const std::string& text) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d ", code);
    return number + text + "\n";
}

inline std::string Data(int code, const std::string& text) {
    return Event(code, text).substr(0, 3 + text.size());
}

// A server running on a port the system chose, with the stand-in tool and a
// fresh work folder (its name holds spaces).
class ServerTest : public ::testing::Test {
  protected:
    ServerTest() {
        param_.toolPath = &toolPath_;
        param_.workFolder = &workFolder_;
        param_.observer = recorder_.Observer();
    }

    void SetUp() override {
        ASSERT_EQ(StartServer(param_), kServerStarted);
        port_ = BoundPort(param_);
        ASSERT_NE(port_, 0);
    }

    void TearDown() override { StopServer(param_, std::chrono::milliseconds(0)); }

    // The result the stand-in's echo mode gives for a job of these lines in
    // this work folder.
    std::string EchoOf(const Lines& instructions, const Lines& cif) const {
        return "=== instructions ===\nMOGUL MOLECULE FILE " +
               platform::JoinPath(workFolder_, CMogul::kCifFileName) + "\nMOGUL OUTPUT FILE " +
               platform::JoinPath(workFolder_, CMogul::kResultFileName) + "\n" +
               JoinedLines(instructions) + "=== molecule ===\n" + JoinedLines(cif) +
               "=== end ===\n";
    }

    // The session log as the file holds it.
    std::string Log() const { return ReadBytes(work_.File(CMogul::kLogFileName)); }

    NetworkScope network_;
    ScratchFolder work_{"work folder"};
    std::string toolPath_ = StandInToolPath();
    std::string workFolder_ = work_.path();
    OutcomeRecorder recorder_;
    ServerParam param_;  // after what it refers to, so its tear-down comes first
    int port_ = 0;
};

// The same server with its instruction guard off, as a site turns it off,
// for tests of how lines travel, of limits and of faults: their jobs give
// the stand-in its orders, and odd bytes, in instruction lines the guard
// refuses. The guard is tested on its own, and in sessions with it on.
class UnguardedServerTest : public ServerTest {
  protected:
    UnguardedServerTest() { param_.guardInstructions = false; }
};

}  // namespace quarnelle::testing
