/*
 * Keeps, in fixed static storage, what the signal handler needs to clean up: the paths of
 * temporary files to delete, a batch's counts and whether a progress line is showing. Each path
 * slot goes from kFree to kFilling to kKept through a compare-exchange, so threads can claim slots
 * at the same time. The handler deletes only slots marked kKept, whose path is fully written.
 * BeginKeptFile and EndKeptFile count the files being made in g_making. CleanUpAfterSignal sets
 * g_ending, waits for that count to reach zero, deletes the kept files and writes one line.
 */
#include "client/interruption.h"

#include <atomic>
#include <cstring>

namespace quarnelle::client {

namespace {

constexpr int kKeptFiles = 1024;
// Counts the terminating zero, so a path of 4096 characters or more is refused.
constexpr std::size_t kLongestPath = 4096;

enum SlotState { kFree, kFilling, kKept };

// Fixed storage: the handler may neither allocate nor follow a pointer that
// another thread is changing.
char g_paths[kKeptFiles][kLongestPath];
std::atomic<int> g_states[kKeptFiles];
std::atomic<std::size_t> g_total{0};
std::atomic<std::size_t> g_done{0};
std::atomic<std::size_t> g_failed{0};
std::atomic<bool> g_progressShown{false};
std::atomic<bool> g_ending{false};
std::atomic<int> g_making{0};

// Long enough for any file to be made; a thread that never ends its guard
// must not keep the program from ending.
constexpr int kLongestPauses = 2000;

// Appends `number` in decimal at `end`; returns the new end.
char* AppendNumber(char* end, std::size_t number) {
    // 24 places hold any 64-bit size_t, which has at most 20 digits. The do-while writes "0" for
    // zero.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) *end++ = digits[--count];
    return end;
}

char* AppendText(char* end, const char* text) {
    const std::size_t size = std::strlen(text);
    std::memcpy(end, text, size);
    return end + size;
}

}  // namespace

bool BeginKeptFile() {
    HoldSignalsOnThisThread(true);
    ++g_making;
    // g_ending is read after the increment, so either the handler sees this thread counted and
    // waits for it, or this thread sees the program ending and undoes its count.
    if (!g_ending.load()) return true;
    EndKeptFile();
    return false;
}

void EndKeptFile() {
    --g_making;
    HoldSignalsOnThisThread(false);
}

int KeepForDeletion(const std::string& path) {
    if (path.size() >= kLongestPath) return -1;
    for (int i = 0; i < kKeptFiles; ++i) {
        int expected = kFree;
        // Claims only a free slot. While the slot is kFilling, the handler skips its half-copied
        // path.
        if (!g_states[i].compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
        g_states[i].store(kKept);
        return i;
    }
    return -1;
}

void ForgetForDeletion(int token) {
    // Tokens out of range, -1 among them, are ignored.
    if (token >= 0 && token < kKeptFiles) g_states[token].store(kFree);
}

void TellBatchCounts(std::size_t total, std::size_t done, std::size_t failed) {
    g_done.store(done);
    g_failed.store(failed);
    g_total.store(total);
}

void TellProgressShown(bool shown) { g_progressShown.store(shown); }

void CleanUpAfterSignal(bool (*deleteFile)(const char* path),
                        void (*write)(const char* text, std::size_t size), void (*pause)()) {
    g_ending.store(true);
    for (int i = 0; i < kLongestPauses && g_making.load() > 0; ++i) pause();
    for (int i = 0; i < kKeptFiles; ++i) {
        if (g_states[i].load() == kKept) deleteFile(g_paths[i]);
    }
    // 160 bytes are enough: the fixed text plus three 20-digit numbers comes to 117 bytes.
    char line[160];
    char* end = line;
    if (g_progressShown.load()) end = AppendText(end, "\n");
    end = AppendText(end, "quarnelle-submit: interrupted");
    const std::size_t total = g_total.load();
    if (total > 0) {
        const std::size_t done = g_done.load();
        const std::size_t failed = g_failed.load();
        end = AppendNumber(AppendText(end, ": "), done);
        end = AppendNumber(AppendText(end, " done, "), failed);
        const std::size_t finished = done + failed;
        // If done plus failed exceeds total, "not run" shows 0 instead of wrapping around.
        end = AppendNumber(AppendText(end, " failed, "), total > finished ? total - finished : 0);
        end = AppendText(end, " not run");
    }
    end = AppendText(end, "\n");
    write(line, static_cast<std::size_t>(end - line));
}

}  // namespace quarnelle::client
