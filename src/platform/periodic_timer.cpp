/*
 * Calls a tick function on a worker thread, waiting on a condition variable until each deadline so
 * that Stop can end the wait at once. Ticks run with the lock released, so Stop can set its flag
 * during a tick and then join.
 */
#include "platform/periodic_timer.h"

#include <system_error>

namespace enqx {

PeriodicTimer::~PeriodicTimer() {
    Stop();
}

bool PeriodicTimer::Start(std::chrono::milliseconds period, std::function<void()> tick) {
    // Refuses a running timer, a period of zero or less, and an empty function.
    if (thread_.joinable() || period.count() <= 0 || !tick)
        return false;
    // After Stop has joined, thread_ is no longer joinable, so clearing the flag here lets the
    // timer start again.
    stopping_ = false;
    try {
        thread_ = std::thread([this, period, tick = std::move(tick)] {
            auto next = std::chrono::steady_clock::now() + period;
            std::unique_lock guard(lock_);
            while (!wake_.wait_until(guard, next, [this] { return stopping_; })) {
                guard.unlock();
                tick();
                guard.lock();
                next += period;
                // A tick that overran its period is not made up for with a burst of calls.
                next = std::max(next, std::chrono::steady_clock::now());
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PeriodicTimer::Stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace enqx
