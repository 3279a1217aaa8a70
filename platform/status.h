#pragma once

#include <memory>
#include <string>

namespace quarnelle::platform {

// The outcome of an operation whose failure must be explained: ok, or the
// call that failed ("bind", "listen", "WSAStartup", ...) together with the
// reason the system gave for it, taken at the moment of the failure. An ok
// status holds no memory at all. A plain value: copy it, keep it, hand it
// to another thread.
class Status {
  public:
    // Ok.
    Status() noexcept = default;

    // A failure of `call` for `reason`, both as they are to be shown.
    static Status Failure(std::string call, std::string reason);

    Status(const Status& other);
    Status& operator=(const Status& other);
    Status(Status&& other) noexcept = default;
    Status& operator=(Status&& other) noexcept = default;
    ~Status() = default;

    bool ok() const { return failure_ == nullptr; }

    // Both empty when ok.
    const std::string& call() const;
    const std::string& reason() const;

    // "OK", or "<call>: <reason>", e.g. "bind: Address already in use".
    std::string ToString() const;

  private:
    struct Failed {
        std::string call;
        std::string reason;
    };

    explicit Status(std::unique_ptr<const Failed> failure) : failure_(std::move(failure)) {}

    std::unique_ptr<const Failed> failure_;  // null when ok
};

}  // namespace quarnelle::platform
