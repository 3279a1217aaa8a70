/*
 * Handles the files of a benchmark run. A randomly named temporary folder removes itself with
 * everything in it. A file is written through a draft so that it only ever appears complete. A
 * file that another process writes can be read whole, or polled for until it has content.
 */
#include "bench/scratch.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "platform/files.h"

namespace quarnelle::bench {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) return;
    std::random_device random;
    fs::path folder = base / ("quarnelle-bench-" + std::to_string(random()));
    // create_directories returns false when the folder already exists, so a name clash leaves
    // path_ empty, as a missing temporary folder does.
    if (fs::create_directories(folder, error)) path_ = folder.string();
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::File(const std::string& name) const {
    return platform::JoinPath(path_, name);
}

bool PublishFile(const std::string& path, const std::string& text) {
    std::string draft = path + ".draft";
    std::FILE* file = std::fopen(draft.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
    // Removing the target first matters because std::rename onto an existing file is
    // implementation-defined; meanwhile a reader sees no file rather than a partial one.
    std::remove(path.c_str());
    return written && std::rename(draft.c_str(), path.c_str()) == 0;
}

std::string ReadWholeFile(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, count);
    }
    std::fclose(file);
    return text;
}

std::string AwaitFile(const std::string& path, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::string text = ReadWholeFile(path);
        // An existing but empty file counts as not yet written. Polling is every 10 ms, and one
        // last read happens after the deadline has passed.
        if (!text.empty() || std::chrono::steady_clock::now() > deadline) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quarnelle::bench
