/*
 * Creates the server record's shared link and turns each session outcome into the short phrase a
 * log line shows.
 */
#include "server/server_param.h"

namespace quarnelle {

// The link is made first and points back at this record, so server threads reach the record only
// through it; being shared, it lets a thread still in a session after the tear-down find param
// null instead of a dangling pointer.
ServerParam::ServerParam() : link_(std::make_shared<ServerLink>()) { link_->param = this; }

// Returns string literals, so the text lasts for the whole program and the caller frees nothing.
const char* DescribeOutcome(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::kEndedByClient:
            return "ended by the client";
        case SessionOutcome::kClientLeft:
            return "client left";
        case SessionOutcome::kJobDone:
            return "job done";
        case SessionOutcome::kNothingToRun:
            return "nothing to run";
        case SessionOutcome::kToolNotStarted:
            return "tool not started";
        case SessionOutcome::kNoOutput:
            return "tool left no result";
        case SessionOutcome::kClientLeftDuringResult:
            return "client left during the result";
        case SessionOutcome::kWorkFolderUnusable:
            return "work folder unusable, nothing run";
        case SessionOutcome::kRefused:
            return "refused, address not allowed";
        case SessionOutcome::kInstructionsRefused:
            return "instructions refused, nothing run";
        case SessionOutcome::kToolCrashed:
            return "tool crashed, result dropped";
        case SessionOutcome::kToolTimedOut:
            return "tool stopped at its time limit";
        case SessionOutcome::kToolStopped:
            return "tool stopped as the server stops";
        case SessionOutcome::kResultUnreadable:
            return "result could not be read to its end";
        case SessionOutcome::kUploadTooLong:
            return "job not sent within the upload deadline";
        case SessionOutcome::kJobTooLarge:
            return "job too large, nothing run";
        case SessionOutcome::kResultTooSlow:
            return "result not taken within the result deadline";
        case SessionOutcome::kTooManyFromAddress:
            return "refused, too many connections from this address";
        case SessionOutcome::kJobNotWritten:
            return "job files not written, nothing run";
    }
    // Reached by a value that no case names, such as one cast from an integer, so the caller still
    // gets a printable phrase.
    return "unknown";
}

}  // namespace quarnelle
