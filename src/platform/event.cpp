/*
 * Implements the event as a mutex-guarded flag plus a condition variable; Set raises the flag and
 * wakes every waiter.
 */
#include "platform/event.h"

namespace enqx {

void ManualResetEvent::Set() {
    {
        std::lock_guard guard(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard guard(lock_);
    return set_;
}

void ManualResetEvent::Wait() const {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return set_; });
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    // Returns the flag's value as tested under the lock, so a Set that arrives as the timeout
    // expires still counts.
    return changed_.wait_for(guard, timeout, [this] { return set_; });
}

}  // namespace enqx
