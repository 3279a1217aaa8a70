#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Lines on their way to a destination that may stall (a standard error
// nobody reads, a journal that is behind): whoever logs a line only queues
// it, and a thread of the queue's own does the writing, so that no server
// thread ever waits for a reader. While the queue holds its most, further
// lines are dropped and counted, and once the writer has caught up the count
// is written as a line of its own.
namespace quarnelle::headless {

class LineQueue {
  public:
    // Writes one whole line, waiting as long as the destination makes it.
    using Sink = std::function<void(const std::string& line)>;
    // The line that reports `dropped` lines lost.
    using DroppedLine = std::function<std::string(unsigned long dropped)>;

    // Starts the writer. Without a thread to spare, each line is written by
    // the caller instead, as if there were no queue.
    LineQueue(Sink sink, DroppedLine droppedLine, std::size_t mostBytes);
    // Never destroy one whose writer may be stuck: a queue meant to live as
    // long as the process is simply left in place.
    ~LineQueue();
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    // Queues `line`, or drops and counts it when the queue holds `mostBytes`
    // already. Never waits for the sink. Any thread.
    void Push(std::string line);

    // Waits until every line queued so far is written, giving up when the
    // writer has written nothing for `stall`: a destination that stays
    // stalled must not keep the process from ending. True when all was
    // written.
    bool Drain(std::chrono::milliseconds stall);

  private:
    void Write();

    const Sink sink_;
    const DroppedLine droppedLine_;
    const std::size_t mostBytes_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<std::string> lines_;  // guarded by mutex_
    std::size_t bytes_ = 0;          // guarded by mutex_
    unsigned long dropped_ = 0;      // guarded by mutex_
    bool writing_ = false;           // guarded by mutex_: a line is in the sink
    unsigned long progress_ = 0;     // guarded by mutex_: lines written so far
    bool ending_ = false;            // guarded by mutex_
    bool threaded_ = false;
    std::thread writer_;
};

}  // namespace quarnelle::headless
