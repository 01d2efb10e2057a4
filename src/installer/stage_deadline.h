// A deadline for a stage of a run that asks the network (the version and the check list): the
// stage's own stop flag is set as soon as the run is stopped or the time is up, so every fetch of
// the stage, each watching that flag, ends within a moment.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/stop_flag.h"

namespace enqx {

class StageDeadline {
  public:
    // `runStop`: the run's stop flag. `whileExpired` runs on the watcher thread once the time is
    // up and again every moment until the stage ends, so that a fetch that was just starting is
    // reached too (for example a stop of every task of the run's engine).
    StageDeadline(const StopFlag& runStop, std::chrono::milliseconds limit,
                  std::function<void()> whileExpired);
    // Ends the watcher.
    ~StageDeadline();
    StageDeadline(const StageDeadline&) = delete;
    StageDeadline& operator=(const StageDeadline&) = delete;

    // Set once the run is stopped or the time is up.
    const StopFlag& stop() const { return stop_; }
    bool expired() const { return expired_.load(); }
    // What is left of the time, none once it is up.
    std::chrono::milliseconds remaining() const;

  private:
    void Watch(const StopFlag& runStop, std::chrono::steady_clock::time_point end,
               const std::function<void()>& whileExpired);

    std::chrono::steady_clock::time_point end_;
    StopFlag stop_{0};
    std::atomic<bool> expired_{false};
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;  // guarded by lock_
    std::thread watcher_;
};

}  // namespace enqx
