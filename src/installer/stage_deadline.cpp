/*
 * A watcher thread started in the constructor wakes every slice, or when the destructor signals
 * it. On each pass it copies the run's stop into the stage's own flag, and once the end time has
 * passed it sets expired and stop and calls whileExpired. The destructor sets done_ under the
 * lock, wakes the watcher and joins it, so whileExpired never runs after destruction returns.
 */
#include "installer/stage_deadline.h"

#include <algorithm>

namespace enqx {
namespace {

// How often the watcher looks at the run's stop and, once expired, repeats its stop.
constexpr auto kWatchSlice = std::chrono::milliseconds(50);

}  // namespace

StageDeadline::StageDeadline(const StopFlag& runStop, std::chrono::milliseconds limit,
                             std::function<void()> whileExpired)
    : end_(std::chrono::steady_clock::now() + limit) {
    // runStop is captured by reference, so the run's flag must outlive this deadline.
    watcher_ = std::thread([this, &runStop, whileExpired = std::move(whileExpired)] {
        Watch(runStop, end_, whileExpired);
    });
}

std::chrono::milliseconds StageDeadline::remaining() const {
    const auto left = end_ - std::chrono::steady_clock::now();
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds(0));
}

StageDeadline::~StageDeadline() {
    {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
}

void StageDeadline::Watch(const StopFlag& runStop, std::chrono::steady_clock::time_point end,
                          const std::function<void()>& whileExpired) {
    std::unique_lock guard(lock_);
    while (!done_) {
        if (runStop.load() != 0)
            stop_.store(1);
        if (std::chrono::steady_clock::now() >= end) {
            expired_.store(true);
            stop_.store(1);
            if (whileExpired) {
                // The lock is released during the callback, so the destructor can set done_
                // without waiting for the callback to finish.
                guard.unlock();
                whileExpired();
                guard.lock();
            }
        }
        ended_.wait_for(guard, kWatchSlice);
    }
}

}  // namespace enqx
