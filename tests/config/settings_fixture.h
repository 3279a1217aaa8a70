#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings_store.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/support/recording_display.h"
#include "tests/support/test_support.h"

namespace quarnelle::testing {

// Puts the named variables of this process's environment back as they were.
class EnvironmentGuard {
  public:
    explicit EnvironmentGuard(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            Saved saved{name, false, std::string()};
            saved.wasSet = platform::GetEnvironment(name, saved.value);
            saved_.push_back(saved);
        }
    }
    ~EnvironmentGuard() {
        for (const Saved& saved : saved_) {
            platform::SetEnvironment(saved.name, saved.value, !saved.wasSet);
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  private:
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// Each test gets a base folder of its own through ALLUSERSPROFILE, records
// the messages instead of showing them, and leaves the environment as it
// found it.
class SettingsFixture : public ::testing::Test {
  protected:
    SettingsFixture() { platform::SetEnvironment("ALLUSERSPROFILE", base_.path()); }

    // Where the settings files of this test live.
    std::string Folder() const {
        return platform::JoinPath(platform::JoinPath(base_.path(), "Veldan"), "Quarnelle");
    }
    std::string SettingFile(const std::string& name) const {
        return platform::JoinPath(Folder(), name);
    }
    void WriteSetting(const std::string& name, const std::string& bytes) {
        platform::CreateFolders(Folder());
        WriteBytes(SettingFile(name), bytes);
    }

    // As the program does at start-up.
    bool Load(Settings& settings, ToolState* toolState = nullptr) {
        return ReadWriteSettings(settings, true, DefaultPort, std::string(), kLanguageEnglish,
                                 toolState);
    }

    EnvironmentGuard environment_{
        {"ALLUSERSPROFILE", "TMP", "TEMP", "TMPDIR", "LC_ALL", "LC_MESSAGES", "LANG"}};
    ScratchFolder base_{"settings base"};
    RecordingDisplay display_;
};

}  // namespace quarnelle::testing
