// The runs of the pipeline: which one is current, which are still ending, and how long a failed
// one waits before it starts again. At most one run transfers at any moment: a run begins to
// transfer only once every run before it has ended. Every wait here is a condition wait that a
// stop, a command of the player or the end of the controller cuts short, never a sleep loop. One
// lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "installer/run.h"

namespace enqx {

class PipelineRuns {
  public:
    // Makes `run` the current run, after the one before it, and numbers it (1 for the first).
    void Begin(const std::shared_ptr<Run>& run);
    // `run`'s last worker has ended (or it never started one).
    void Ended(Run& run);
    std::shared_ptr<Run> current() const;
    // The one question asked before anything a run reports is acted on: it is the current run,
    // it was not stopped, and the controller has not ended.
    bool MayAct(const Run& run) const;
    // Runs begun so far; the number of the latest.
    int count() const;

    // Waits until `previous` (the run before `run`) has ended. False when `run` was stopped or
    // the runs were closed first; true: `run` may transfer now.
    bool WaitForPrevious(Run& run, const std::shared_ptr<Run>& previous);
    // Calls `stop` every `repeat` until `run` has ended, so a task that was about to start when
    // the run was stopped is caught too.
    void StopUntilEnded(Run& run, std::chrono::milliseconds repeat,
                        const std::function<void()>& stop);

    // A command of the player: the back-off starts afresh and a waiting restart is called off.
    void PlayerActed();
    // How many commands of the player there have been; a restart scheduled at one count is called
    // off by any later command.
    int playerActions() const;
    // The wait before a failed run starts again: `first`, doubled after each further failure up
    // to `longest`. Counts the failure.
    std::chrono::milliseconds NextRestartDelay(std::chrono::milliseconds first,
                                               std::chrono::milliseconds longest);
    // Waits `delay`. False when Close or a command of the player after `actionsSeen` came first.
    bool WaitBeforeRestart(std::chrono::milliseconds delay, int actionsSeen);
    // Counts a restart; the number of restarts so far.
    int CountRestart() { return restarts_.fetch_add(1) + 1; }

    // A stop or a change that a waiting worker must look at.
    void Wake();
    // The controller ends: every wait returns, no run may act any more.
    void Close();
    bool closed() const;

    int restarts() const { return restarts_.load(); }
    int activeRuns() const { return activeRuns_.load(); }
    int runsNotEnded() const { return runsNotEnded_.load(); }

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<Run> current_;
    std::vector<const Run*> transferring_;  // the runs past their wait that have not ended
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
