#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/system.h"

namespace quarnelle::fuzzing {

// A folder of this fuzzing process's own below the temporary folder,
// removed when the process ends normally (a crash leaves it for a look).
class ProcessFolder {
  public:
    explicit ProcessFolder(const std::string& name)
        : path_(platform::TempFolder() + "quarnelle fuzz " + name + " " +
                std::to_string(::getpid())) {
        platform::CreateFolders(path_);
        // Private, as the server wants its work folder.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ignored);
    }
    ~ProcessFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace quarnelle::fuzzing
