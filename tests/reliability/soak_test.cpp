// Thousands of jobs back to back: what the process holds from the system
// stays flat, and the log always holds exactly the latest session.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/reliability/process_usage.h"
#include "tests/reliability/reliability_fixture.h"

namespace quarnelle {
namespace {

#ifdef _WIN32
// Under Wine every job costs a process start through its server.
constexpr int kJobs = 200;
#else
constexpr int kJobs = 2000;
#endif
constexpr int kWarmUpJobs = 20;

// Runtimes may open a few handles of their own on the way; one job's
// connection or file left open goes far past this.
constexpr std::size_t kHandleTolerance = 4;

// Allocators keep freed memory for reuse and grow in steps, a few hundred
// KiB over the whole run; a leak of 2 KiB a job over 2,000 jobs reaches this.
constexpr std::size_t kMemoryTolerance = 4u * 1024 * 1024;

class Soak : public testing::ReliabilityTest {};

TEST_F(Soak, ThousandsOfJobsHoldNothingBackAndLogOnlyTheLatest) {
    for (int job = 0; job < kWarmUpJobs; ++job) {
        ASSERT_NO_FATAL_FAILURE(ExpectServedNormally("warm-up " + std::to_string(job)));
    }
    std::size_t handles = testing::OpenHandleCount();
    std::size_t memory = testing::MemoryInUse();
    ASSERT_GT(handles, 0u);
    ASSERT_TRUE(memory > 0 || !testing::kMemoryIsMeasurable);

    for (int job = 0; job < kJobs && !HasFailure(); ++job) {
        ExpectServedNormally("job " + std::to_string(job));
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(recorder_.Outcomes().size(), static_cast<std::size_t>(kWarmUpJobs + kJobs));

    std::size_t handlesAfter = testing::OpenHandleCount();
    std::size_t memoryAfter = testing::MemoryInUse();
    std::cout << kJobs << " jobs: handles " << handles << " -> " << handlesAfter << ", memory "
              << memory / 1024 << " KiB -> " << memoryAfter / 1024 << " KiB\n";
    EXPECT_LE(handlesAfter, handles + kHandleTolerance);
    if (testing::kMemoryIsMeasurable) {
        EXPECT_LE(memoryAfter, memory + kMemoryTolerance);
    }
}

}  // namespace
}  // namespace quarnelle
