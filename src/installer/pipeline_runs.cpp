/*
 * Keeps the pipeline's runs under one mutex and one condition variable. Begin numbers a run and
 * links it after the current one. WaitForPrevious holds the run until the run before it has ended,
 * then counts it as transferring, and Ended undoes both counts, only once per run. Ends, player
 * commands, Wake and Close each notify all waiters, and the restart back-off counter is reset by
 * each player command.
 */
#include "installer/pipeline_runs.h"

#include <algorithm>

namespace enqx {

void PipelineRuns::Begin(const std::shared_ptr<Run>& run) {
    // Counted before the lock is taken; Ended takes it back once, whether or not the run ever
    // transferred.
    runsNotEnded_.fetch_add(1);
    std::lock_guard guard(lock_);
    run->SetNumber(++count_);
    run->SetPrevious(current_);
    current_ = run;
}

void PipelineRuns::Ended(Run& run) {
    std::lock_guard guard(lock_);
    // A second Ended for the same run returns here, so the counters drop only once per run.
    if (run.ended())
        return;
    run.MarkEnded();
    // Only a run that got past WaitForPrevious is in the list, so activeRuns_ is lowered only for
    // such a run.
    const auto found = std::find(transferring_.begin(), transferring_.end(), &run);
    if (found != transferring_.end()) {
        transferring_.erase(found);
        activeRuns_.fetch_sub(1);
    }
    runsNotEnded_.fetch_sub(1);
    // Wakes a WaitForPrevious of the next run and a StopUntilEnded of this one.
    changed_.notify_all();
}

std::shared_ptr<Run> PipelineRuns::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

bool PipelineRuns::MayAct(const Run& run) const {
    std::lock_guard guard(lock_);
    return current_.get() == &run && !run.stopped() && !closed_;
}

int PipelineRuns::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

bool PipelineRuns::WaitForPrevious(Run& run, const std::shared_ptr<Run>& previous) {
    std::unique_lock guard(lock_);
    changed_.wait(guard,
                  [&] { return run.stopped() || closed_ || !previous || previous->ended(); });
    // A run stopped or ended while it waited is never counted as transferring, even when its
    // predecessor has ended.
    if (run.stopped() || closed_ || run.ended())
        return false;
    // From here on this run may transfer; the runs before it have all ended.
    transferring_.push_back(&run);
    activeRuns_.fetch_add(1);
    return true;
}

void PipelineRuns::StopUntilEnded(Run& run, std::chrono::milliseconds repeat,
                                  const std::function<void()>& stop) {
    std::unique_lock guard(lock_);
    // stop runs without the lock, so it may itself take the lock, as Ended does; each wake or
    // `repeat` timeout checks the run's end again.
    do {
        guard.unlock();
        stop();
        guard.lock();
    } while (!changed_.wait_for(guard, repeat, [&] { return run.ended(); }));
}

void PipelineRuns::PlayerActed() {
    std::lock_guard guard(lock_);
    ++playerActions_;
    failedRestarts_ = 0;
    changed_.notify_all();
}

int PipelineRuns::playerActions() const {
    std::lock_guard guard(lock_);
    return playerActions_;
}

std::chrono::milliseconds PipelineRuns::NextRestartDelay(std::chrono::milliseconds first,
                                                         std::chrono::milliseconds longest) {
    std::lock_guard guard(lock_);
    auto delay = first;
    // With first 1 s, longest 30 s and three earlier failures this gives 8 s; after five it is 32
    // s, clamped to 30 s; doubling stops once longest is reached.
    for (int i = 0; i < failedRestarts_ && delay < longest; ++i)
        delay *= 2;
    ++failedRestarts_;
    return std::min(delay, longest);
}

bool PipelineRuns::WaitBeforeRestart(std::chrono::milliseconds delay, int actionsSeen) {
    std::unique_lock guard(lock_);
    // wait_for returns the predicate, true when Close or a new command came first; negated, true
    // means the whole delay passed.
    return !changed_.wait_for(guard, delay,
                              [&] { return closed_ || playerActions_ != actionsSeen; });
}

void PipelineRuns::Wake() {
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

void PipelineRuns::Close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    changed_.notify_all();
}

bool PipelineRuns::closed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

}  // namespace enqx
