#pragma once

#include <cstddef>
#include <string>

// What a signal that ends quarnelle-submit (SIGINT, SIGTERM, SIGHUP; on
// Windows Ctrl-C, Ctrl-Break and closing the console) leaves behind: no
// temporary result file, a line telling how far a batch got, and the exit
// status 128 plus the signal's number. The handler only reads what is kept
// here, with calls that are safe in a signal handler.
namespace quarnelle::client {

// Installs the handlers; once per process is enough, more calls do nothing.
void WatchInterruptions();

// Marks the making of a file that is to be kept for deletion: a signal that
// comes meanwhile is handled only once the file is kept (the handler waits
// for every guard to end), so that no file is made and left behind in
// between. Begin returns false when the program is already ending on a
// signal: then no file may be made.
bool BeginKeptFile();
void EndKeptFile();

// Keeps `path` to be deleted if a signal comes; returns the token to forget
// it with, or -1 when it cannot be kept (too many, or too long a path).
int KeepForDeletion(const std::string& path);

// Stops keeping the path of `token` (nothing for -1). Call it after the file
// was renamed or deleted, so that a signal in between finds nothing worse
// than a name that is gone.
void ForgetForDeletion(int token);

// A batch's counts as the handler tells them: "N done, M failed, K not
// run", K being the rest of `total`. `total` 0: not a batch.
void TellBatchCounts(std::size_t total, std::size_t done, std::size_t failed);

// Whether a progress line may stand on the terminal, so that the handler's
// line starts on a line of its own.
void TellProgressShown(bool shown);

// For the system's own files: keeps this thread's signals for another
// thread, or for later (nothing where the system has no such thing).
void HoldSignalsOnThisThread(bool hold);

// For the system's own files: waits (a little at a time, through `pause`)
// until no file is being made, then deletes every kept file, then writes
// the line ("quarnelle-submit: interrupted[: N done, M failed, K not run]")
// through `write`, all without allocating or locking.
void CleanUpAfterSignal(bool (*deleteFile)(const char* path),
                        void (*write)(const char* text, std::size_t size), void (*pause)());

}  // namespace quarnelle::client
