#include "headless/line_queue.h"

#include <system_error>
#include <utility>

namespace quarnelle::headless {

LineQueue::LineQueue(Sink sink, DroppedLine droppedLine, std::size_t mostBytes)
    : sink_(std::move(sink)), droppedLine_(std::move(droppedLine)), mostBytes_(mostBytes) {
    try {
        writer_ = std::thread(&LineQueue::Write, this);
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false;
    }
}

LineQueue::~LineQueue() {
    if (!threaded_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    queued_.notify_all();
    writer_.join();
}

void LineQueue::Push(std::string line) {
    if (!threaded_) {
        sink_(line);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes_ + line.size() > mostBytes_) {
            ++dropped_;
            return;
        }
        bytes_ += line.size();
        lines_.push_back(std::move(line));
    }
    queued_.notify_one();
}

void LineQueue::Write() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || !lines_.empty() || dropped_ > 0; });
        std::string line;
        if (!lines_.empty()) {
            line = std::move(lines_.front());
            lines_.pop_front();
            bytes_ -= line.size();
        } else if (dropped_ > 0) {
            // Caught up: what was lost is said after the lines that were kept.
            line = droppedLine_(dropped_);
            dropped_ = 0;
        } else {
            return;  // ending, with nothing left
        }
        writing_ = true;
        lock.unlock();
        sink_(line);
        lock.lock();
        writing_ = false;
        ++progress_;
        written_.notify_all();
    }
}

bool LineQueue::Drain(std::chrono::milliseconds stall) {
    if (!threaded_) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    auto idle = [this] { return lines_.empty() && dropped_ == 0 && !writing_; };
    while (!idle()) {
        const unsigned long before = progress_;
        written_.wait_for(lock, stall, [&] { return idle() || progress_ != before; });
        if (!idle() && progress_ == before) return false;
    }
    return true;
}

}  // namespace quarnelle::headless
