#include "installer/pipeline_runs.h"

#include <algorithm>

namespace enqx {
namespace {

bool Stopped(const PipelineJob& run) {
    return run.stop.load() != 0;
}

}  // namespace

void PipelineRuns::Begin(const std::shared_ptr<PipelineJob>& run) {
    runsNotEnded_.fetch_add(1);
    std::lock_guard guard(lock_);
    run->number = ++count_;
    run->previous = current_;
    current_ = run;
}

void PipelineRuns::Ended(PipelineJob& run) {
    if (run.active.exchange(false))
        activeRuns_.fetch_sub(1);
    runsNotEnded_.fetch_sub(1);
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

std::shared_ptr<PipelineJob> PipelineRuns::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

bool PipelineRuns::IsCurrent(const std::shared_ptr<PipelineJob>& run) const {
    std::lock_guard guard(lock_);
    return current_ == run && !closed_;
}

int PipelineRuns::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

bool PipelineRuns::WaitForPrevious(PipelineJob& run) {
    const std::shared_ptr<PipelineJob> previous = std::move(run.previous);
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] {
            return Stopped(run) || closed_ || !previous || previous->workers.load() == 0;
        });
        if (Stopped(run) || closed_)
            return false;
    }
    // From here on this run may transfer; the runs before it have all ended.
    run.active.store(true);
    activeRuns_.fetch_add(1);
    return true;
}

void PipelineRuns::StopUntilEnded(PipelineJob& run, std::chrono::milliseconds repeat) {
    std::unique_lock guard(lock_);
    do {
        guard.unlock();
        run.engine->StopAll();
        guard.lock();
    } while (!changed_.wait_for(guard, repeat, [&] { return run.workers.load() == 0; }));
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

bool PipelineRuns::WaitBeforeRestart(std::chrono::milliseconds first,
                                     std::chrono::milliseconds longest, int actionsSeen) {
    std::unique_lock guard(lock_);
    auto delay = first;
    for (int i = 0; i < failedRestarts_ && delay < longest; ++i)
        delay *= 2;
    delay = std::min(delay, longest);
    ++failedRestarts_;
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
