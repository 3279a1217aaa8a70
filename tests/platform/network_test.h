#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"

// Sockets for the platform's contract tests.
namespace quarnelle::testing {

// The address `text` stands for; the test fails when it is none.
inline platform::IpAddress Address(const std::string& text) {
    platform::IpAddress address;
    EXPECT_TRUE(platform::ParseIpAddress(text, address)) << text;
    return address;
}

// A socket listening on a loopback port of the system's choice; empty, with
// the test failed, when that cannot be had.
inline platform::Socket ListenOnLoopback() {
    platform::Socket listening;
    platform::Status status = listening.Open(Address("127.0.0.1"));
    if (status.ok()) status = listening.Bind(Address("127.0.0.1"), 0);
    if (status.ok()) status = listening.Listen(4);
    EXPECT_TRUE(status.ok()) << status.ToString();
    if (!status.ok()) listening.reset();
    return listening;
}

// A test with the networking library started for its whole run.
class NetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        started_ = platform::StartNetworking().ok();
        ASSERT_TRUE(started_);
    }
    void TearDown() override {
        if (started_) platform::NetworkCleanup();
    }

  private:
    bool started_ = false;
};

}  // namespace quarnelle::testing
