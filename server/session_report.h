#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/process.h"

namespace quarnelle {

// How a session ended, as told to the observer.
enum class SessionOutcome {
    kEndedByClient,           // "MOGUL_END" before any job was run
    kClientLeft,              // the connection closed or failed while a request was awaited
    kJobDone,                 // the tool ran and its result was sent
    kNothingToRun,            // no instruction or CIF lines
    kToolNotStarted,          // the tool could not be started
    kNoOutput,                // the tool left no result file
    kClientLeftDuringResult,  // the tool ran, but the client left before the result's end
    kWorkFolderUnusable,      // the work folder was missing and could not be made, or was
                              // not safe to use: nothing was run
    kRefused,                 // no session: the peer's address is not allowed; closed unread
    kInstructionsRefused,     // an instruction line is not one clients send:
                              // nothing was run
    kToolCrashed,             // the tool died of a signal or an exception: result dropped
    kToolTimedOut,            // the tool ran past its time limit and was stopped
    kToolStopped,             // the tool was stopped because the server stops
    kResultUnreadable,        // the result could not be read to its end; the stream
                              // ended without its end mark
    kUploadTooLong,           // the job had not arrived within the upload deadline
    kJobTooLarge,             // the job's lines passed the size limit: nothing was run
    kResultTooSlow,           // the result had not been taken within the result deadline
    kTooManyFromAddress,      // no session: every session was busy and the peer's address
                              // held as many connections as it may; closed unread
    kJobNotWritten,           // an input file could not be made or written whole (a full
                              // disk, say): nothing was run
};

// A short English phrase for logs of the headless server.
const char* DescribeOutcome(SessionOutcome outcome);

// What a job came to, for a line in a log.
struct JobFigures {
    std::uint64_t insLines = 0;
    std::uint64_t cifLines = 0;
    std::uint64_t resultPieces = 0;
    std::uint64_t resultBytes = 0;
};

// How a session ended, as told to the observer.
struct SessionReport {
    SessionOutcome outcome = SessionOutcome::kClientLeft;
    // One line where the outcome alone does not say it all ("tool ended by
    // signal 6 (Aborted): result dropped"); empty otherwise.
    std::string detail;
    JobFigures figures;
    platform::ToolRun toolRun;              // kNotStarted when no tool ran
    std::chrono::milliseconds duration{0};  // from the accept to the end
};

}  // namespace quarnelle
