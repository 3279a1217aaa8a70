#pragma once

#include <string>

namespace quarnelle::bench {

// A private folder below the system's temporary folder for one benchmark
// run, removed with everything in it when the object goes.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return path_; }

    // The path of `name` inside the folder.
    std::string File(const std::string& name) const;

  private:
    std::string path_;
};

// Writes `text` so that a reader never sees the file half written: the file
// appears under its name only once it is complete. False on failure.
bool PublishFile(const std::string& path, const std::string& text);

// The whole file, or empty when there is none.
std::string ReadWholeFile(const std::string& path);

// Waits until `path` exists and holds something, at most `seconds`; its
// content, or empty when it never came.
std::string AwaitFile(const std::string& path, int seconds);

}  // namespace quarnelle::bench
