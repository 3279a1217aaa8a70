// Many clients at once: the server takes one session at a time, so all but
// one wait in the listening socket's backlog, or are refused when it is full.
// Every client that gets in receives its own whole result; every other one is
// turned away cleanly; the server serves on afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "client/job_client.h"
#include "platform/socket.h"
#include "tests/reliability/reliability_fixture.h"

namespace quarnelle {
namespace {

using client::JobResult;
using client::JobStatus;

constexpr int kClients = 200;

class Load : public testing::ReliabilityTest {};

TEST_F(Load, EveryAdmittedClientGetsItsWholeResultAndTheRestAreRefusedCleanly) {
    client::JobOptions options;
    // Long enough for a few of the system's repeated connection attempts;
    // a client whose attempts all fall on a full backlog gives up then.
    options.connectTimeoutMilliseconds = 20000;
    // A connection the system took but the server will never accept (its
    // backlog overflowed) gets no reply; far longer than the wait behind a
    // full backlog of sessions.
    options.replyTimeoutMilliseconds = 30000;

    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<JobResult> results(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            started.wait();
            results[i] = client::RunJob("127.0.0.1", port_, EchoInstructions(),
                                        CifOf("client" + std::to_string(i)), options);
        });
    }
    go.set_value();
    for (std::thread& thread : clients) thread.join();

    int served = 0;
    for (int i = 0; i < kClients; ++i) {
        const JobResult& result = results[i];
        if (result.status == JobStatus::kSuccess) {
            ++served;
            EXPECT_EQ(result.serverVersion, "1") << "client " << i;
            EXPECT_EQ(result.result,
                      EchoOf(EchoInstructions(), CifOf("client" + std::to_string(i))))
                << "client " << i;
        } else {
            // Refused: the server never said a word to it, and the client
            // reports no result.
            EXPECT_TRUE(result.status == JobStatus::kConnectFailed ||
                        result.status == JobStatus::kBroken ||
                        result.status == JobStatus::kTimedOut)
                << "client " << i << ": " << client::DescribeStatus(result.status);
            EXPECT_TRUE(result.serverVersion.empty()) << "client " << i << ": " << result.detail;
            EXPECT_TRUE(result.result.empty()) << "client " << i;
        }
    }
    EXPECT_GT(served, 0);
    // What the server made of the sessions that did not end in a job, for a
    // failure above to be understood.
    if (HasFailure()) {
        const std::vector<SessionReport> reports = recorder_.Reports();
        for (const SessionReport& report : reports) {
            if (report.outcome == SessionOutcome::kJobDone) continue;
            std::cout << "server: " << DescribeOutcome(report.outcome) << " " << report.detail
                      << " (tool " << static_cast<int>(report.toolRun.end) << " "
                      << report.toolRun.code << ")\n";
        }
    }
    std::cout << served << " of " << kClients << " clients served, the rest refused\n";

    // Every job the server ran reached its client, and no other job ran.
    auto jobsDone = [this] {
        int done = 0;
        for (SessionOutcome outcome : recorder_.Outcomes()) {
            if (outcome == SessionOutcome::kJobDone) ++done;
        }
        return done;
    };
    EXPECT_TRUE(testing::Eventually([&] { return jobsDone() >= served; }));
    EXPECT_EQ(jobsDone(), served);

    // Connections of clients that gave up may still reach the server now,
    // each a session that rewrites the log; the job and the folder must be
    // right all the same.
    ExpectJobServed("after the load");
    ExpectOnlyTheLogLeft();
}

// A backlog that stays full: the system neither accepts nor refuses the
// connection, and the client must give up by itself rather than wait for the
// system's own limit of minutes.
TEST(ConnectTimeout, EndsTheWaitOnABacklogThatStaysFull) {
    testing::NetworkScope network;
    platform::SocketHandle listening = platform::CreateStreamSocket();
    ASSERT_NE(listening, platform::kInvalidSocket);
    ASSERT_TRUE(platform::BindAnyAddress(listening, 0));
    ASSERT_TRUE(platform::Listen(listening, 1));
    int port = platform::LocalPort(listening);
    std::vector<platform::SocketHandle> waiting;
    for (int i = 0; i < 4; ++i) waiting.push_back(platform::ConnectTcp("127.0.0.1", port, 500));

    client::JobOptions options;
    options.connectTimeoutMilliseconds = 1000;
    std::future<JobResult> job = std::async(std::launch::async, [&] {
        return client::RunJob("127.0.0.1", port, {"BOND ALL\n"}, {"data_x\n"}, options);
    });
    // Far beyond the limit given; the system's own limit is beyond it too.
    ASSERT_EQ(job.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    JobResult result = job.get();
    EXPECT_EQ(result.status, JobStatus::kConnectFailed)
        << client::DescribeStatus(result.status) << ", " << result.detail;

    for (platform::SocketHandle socket : waiting) {
        if (socket != platform::kInvalidSocket) platform::CloseSocket(socket);
    }
    platform::CloseSocket(listening);
}

}  // namespace
}  // namespace quarnelle
