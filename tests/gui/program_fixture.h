#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/job_client.h"
#include "tests/gui/program_driver.h"
#include "tests/support/test_support.h"

namespace quarnelle::testing {

// Numbered text `number` in the language of `languageOffset`, as shown.
std::wstring Text(int number, int languageOffset);

// Gives each test its own settings and work folders, through the environment
// the program inherits, and a program to drive.
class ProgramFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string SettingsFolder() const;
    std::string SettingsFile(const std::string& name) const;
    void StoreSettings(const std::string& tool, int languageOffset, int port);

    // Stores the stand-in tool, the language and a free port (port_), starts
    // the program and waits until it listens.
    void StartWithSettings(int languageOffset);

    // A small job and the program's answer.
    static client::JobResult RunJob(int port);

    // Chooses Exit in the tray menu and checks that the program ends.
    void ExitThroughMenu();

    ScratchFolder allUsers_{"all users"};
    ScratchFolder temp_{"temp"};
    ProgramDriver program_;
    int port_ = 0;
};

}  // namespace quarnelle::testing
