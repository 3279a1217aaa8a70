#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quarnelle::client {

// The outcome of a conversation with the server, in the order of the exit
// statuses quarnelle-submit gives them.
enum class JobStatus {
    kSuccess,           // the whole result arrived
    kLaunchFailed,      // the server could not run the tool
    kOutputFailed,      // the tool left no result
    kConnectFailed,     // no connection could be made
    kBroken,            // the connection broke or closed early
    kTimedOut,          // a reply did not come in time
    kUnexpectedReply,   // the server said something the protocol does not allow here
    kResultNotWritten,  // the result sink could not take a piece
    kResultTooLarge,    // the result went past the size or line length a client takes
};

const char* DescribeStatus(JobStatus status);

struct JobOptions {
    int connectTimeoutMilliseconds = 10000;
    int replyTimeoutMilliseconds = 30000;
    // The tool may run for many minutes before the server answers.
    int executeTimeoutMilliseconds = 3600 * 1000;
    // Above 0: a server that refuses the connection, or drops it before it
    // has answered MOGUL_VERSION, is busy (its queue of waiting connections
    // is full) or not up yet, so it is tried again, after pauses that grow
    // from 0.1 to 5 seconds, until this long after the first try; then the
    // job ends with kConnectFailed. Up to that answer the server holds
    // nothing of the job, so no part of it is ever sent twice.
    int waitMilliseconds = 0;
    // Asked before each of those pauses whether to go on waiting at all: a
    // batch with other servers at hand sends the job elsewhere instead.
    std::function<bool()> mayWait;
    // Told before each of those pauses how much of the wait is left.
    std::function<void(int millisecondsLeft)> waiting;
    // How long to wait for the server's first reply once connected: a server
    // whose sessions are all busy answers only when one is free, as the
    // connection waits in its queue. Below 0: as any other reply; 0: without
    // limit.
    int queueTimeoutMilliseconds = -1;
    // Told true once connected, while that first reply is awaited, and false
    // when it came.
    std::function<void(bool queued)> queued;
    // Told of every frame sent or received: the phase ("instructions",
    // "molecule", "result"), frames done so far and, when known, in all.
    std::function<void(const char* phase, std::size_t done, std::size_t total)> progress;
    // When set, takes the text of every result frame as it arrives, in order,
    // and JobResult::result stays empty, so a client's memory does not grow
    // with the result. Returning false (the piece could not be stored) ends
    // the job at once with kResultNotWritten: the connection closes without
    // acknowledging that piece.
    std::function<bool(const std::string& piece)> resultSink;
    // A server that never stops sending must not fill the client's memory
    // or disk: past this many bytes of result, or a line longer than
    // kLongestResultLine, the job ends with kResultTooLarge. 0: no limit.
    unsigned long long maxResultBytes = 512ULL * 1024 * 1024;
};

// Far beyond the longest line of a real result (a few hundred characters,
// with a distribution's counts): a line past it is no result line.
constexpr std::size_t kLongestResultLine = 1024 * 1024;

struct JobResult {
    JobStatus status = JobStatus::kConnectFailed;
    std::string serverVersion;
    std::string result;  // the result file, exactly as the tool wrote it; empty with a resultSink
    std::string detail;  // what went wrong, for people; server text in it is made printable
    // The server answered the first request: from there on it may hold the
    // job, so sending it again could run it twice.
    bool answered = false;
};

// The lines of a file's bytes, each with its own line end; the last one may
// lack it.
std::vector<std::string> SplitLines(const std::string& bytes);

// Why a line cannot travel over the protocol, or empty when it can: it holds
// a zero byte, or one of its frames would read as a keyword.
std::string WhyLineCannotTravel(const std::string& line);

// Asks the server's version only.
JobResult AskVersion(const std::string& host, int port, const JobOptions& options);

// Runs one job: sends the lines (already checked with WhyLineCannotTravel),
// executes, acknowledges every result frame and hands it to the resultSink,
// or without one joins them into the result.
JobResult RunJob(const std::string& host, int port,
                 const std::vector<std::string>& instructionLines,
                 const std::vector<std::string>& cifLines, const JobOptions& options);

}  // namespace quarnelle::client
