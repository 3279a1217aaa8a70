/*
 * Status values keep a failure as a heap-allocated, unchangeable Failed record of call and reason,
 * and ok as a null pointer. Copying allocates only for a failure, and the accessors return shared
 * empty strings when ok.
 */
#include "platform/status.h"

namespace quarnelle::platform {

Status Status::Failure(std::string call, std::string reason) {
    return Status(std::make_unique<const Failed>(Failed{std::move(call), std::move(reason)}));
}

Status::Status(const Status& other)
    : failure_(other.ok() ? nullptr : std::make_unique<const Failed>(*other.failure_)) {}

Status& Status::operator=(const Status& other) {
    // Copying into a temporary and then move-assigning it releases the old record only after the
    // new one exists.
    if (this != &other) *this = Status(other);
    return *this;
}

const std::string& Status::call() const {
    static const std::string kNone;
    return ok() ? kNone : failure_->call;
}

const std::string& Status::reason() const {
    static const std::string kNone;
    return ok() ? kNone : failure_->reason;
}

std::string Status::ToString() const {
    return ok() ? "OK" : failure_->call + ": " + failure_->reason;
}

}  // namespace quarnelle::platform
