// The runs of the pipeline: which one is current, which are still ending, and when a failed one
// starts again. At most one run transfers at any moment: a run begins to transfer only once every
// run before it has ended. Every wait here is a condition wait that a stop, a command of the
// player or the end of the controller cuts short, never a sleep loop. One lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "installer/pipeline_job.h"

namespace enqx {

class PipelineRuns {
  public:
    // Makes `run` the current run, after the one before it, and numbers it (1 for the first).
    void Begin(const std::shared_ptr<PipelineJob>& run);
    // `run`'s last worker has ended (or it never started one).
    void Ended(PipelineJob& run);
    std::shared_ptr<PipelineJob> current() const;
    // `run` is the current run and the runs are not closed.
    bool IsCurrent(const std::shared_ptr<PipelineJob>& run) const;
    // Runs begun so far; the number of the latest.
    int count() const;

    // Waits until the run before `run` has ended. False when `run` was stopped or the runs were
    // closed first; true: `run` may transfer now.
    bool WaitForPrevious(PipelineJob& run);
    // Stops `run`'s engine again every `repeat` until its workers are gone, so a task that was
    // about to start is caught too.
    void StopUntilEnded(PipelineJob& run, std::chrono::milliseconds repeat);

    // A command of the player: the back-off starts afresh and a waiting restart is called off.
    void PlayerActed();
    // How many commands of the player there have been; a failure takes it as it begins to be
    // handled, so that a command after that moment calls its restart off.
    int playerActions() const;
    // The wait before a failed run starts again: `first`, doubled after each further failure up
    // to `longest`. False when Close or a command of the player came first, also one that came
    // after `actionsSeen` (playerActions() when the failure was taken up) before the wait began.
    bool WaitBeforeRestart(std::chrono::milliseconds first, std::chrono::milliseconds longest,
                           int actionsSeen);
    // Counts a restart; the number of restarts so far.
    int CountRestart() { return restarts_.fetch_add(1) + 1; }

    // A stop or a change that a waiting worker must look at.
    void Wake();
    // The controller ends: every wait returns, no run is current any more.
    void Close();
    bool closed() const;

    int restarts() const { return restarts_.load(); }
    int activeRuns() const { return activeRuns_.load(); }
    int runsNotEnded() const { return runsNotEnded_.load(); }

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<PipelineJob> current_;
    int count_ = 0;
    bool closed_ = false;
    int playerActions_ = 0;
    int failedRestarts_ = 0;
    // Read without the lock by the display and the tests.
    std::atomic<int> restarts_{0};
    std::atomic<int> activeRuns_{0};
    std::atomic<int> runsNotEnded_{0};
};

}  // namespace enqx
