/*
 * Holds accepted connections first come first served, with a count per address that Add raises and
 * Release or Close lowers. Every member but Close expects the caller to hold the mutex; Close
 * takes it itself.
 */
#include "server/waiting_line.h"

#include <utility>

namespace quarnelle {

int WaitingLine::HeldBy(const std::string& address) const {
    const auto found = held_.find(address);
    return found == held_.end() ? 0 : found->second;
}

bool WaitingLine::Add(Connection& connection) {
    if (closed_) return false;
    ++held_[connection.address];
    waiting_.push_back(std::move(connection));
    return true;
}

WaitingLine::Connection WaitingLine::TakeFirst() {
    Connection first = std::move(waiting_.front());
    waiting_.pop_front();
    // Wakes waiters: the line now has room for one more connection.
    changed_.notify_all();
    return first;
}

void WaitingLine::Release(const std::string& address) {
    const auto found = held_.find(address);
    if (found == held_.end()) return;
    if (--found->second <= 0) held_.erase(found);
    changed_.notify_all();
}

void WaitingLine::Close() {
    std::deque<Connection> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(waiting_);
        for (const Connection& connection : dropped) {
            const auto found = held_.find(connection.address);
            // Waiting connections were never taken, so no Release will come to uncount them.
            if (found != held_.end() && --found->second <= 0) held_.erase(found);
        }
    }
    changed_.notify_all();
    // The sockets close here, outside the lock.
}

}  // namespace quarnelle
