/*
 * Counts every received byte into the task's counters under countersLock. OnProgressTimer turns
 * those counters into a progress report with speed, remaining time and percent, and sends it to
 * the meter's window. UpdateSegmentSpeed keeps each segment's speed since its worker began.
 * PickSlowSegment runs when one segment finishes and chooses a still-running, slow segment by
 * comparing each speed to the finished segment's average.
 */
#include "down/task_meter.h"

#include <cmath>
#include <limits>
#include <vector>

#include "down/down_base.h"
#include "down/down_log.h"
#include "down/engine.h"

namespace enqx {
namespace {

constexpr uint32_t kSampleSpan = 1000;     // ms between speed samples of the task meter
constexpr uint64_t kMinBytesLeft = 20480;  // a segment closer to its end is never moved
constexpr double kSlowShare = 0.6;         // slower than this share of the finished one is slow

// Bytes per millisecond; an elapsed time of zero counts as one millisecond.
double Speed(uint64_t bytes, uint32_t elapsed) {
    // Speeds are bytes per millisecond. The zero case avoids dividing by zero.
    return static_cast<double>(bytes) / static_cast<double>(elapsed == 0 ? 1 : elapsed);
}

}  // namespace

void SegmentOnBytes(DownSegment& segment, uint64_t count) {
    std::lock_guard guard(segment.task->countersLock);
    segment.task->counters.downloaded += static_cast<int64_t>(count);
}

int32_t PercentOf(uint64_t downloaded, uint64_t total) {
    if (total == 0)
        return 0;
    // Truncates: 199 of 200 bytes is 99.
    return static_cast<int32_t>(static_cast<double>(downloaded) / static_cast<double>(total) *
                                100.0);
}

void OnProgressTimer(TaskMeter& meter, CDownBase& task) {
    DownProgress& report = meter.report;
    {
        std::lock_guard guard(task.countersLock);
        report.state = task.counters.running;
        report.downloaded = static_cast<uint64_t>(task.counters.downloaded);
        report.total = static_cast<uint64_t>(task.counters.total);
        report.taskId = task.counters.taskId;
    }
    const uint32_t now = task.engine.Ticks();
    // Unsigned 32-bit subtraction keeps the elapsed time right even when the tick counter wraps.
    const uint32_t elapsed = now - meter.lastTick;
    bool sampled = false;
    // Speed and remaining time are resampled only after more than 1000 ms. Between samples the
    // previous figures are reported again.
    if (elapsed > kSampleSpan) {
        report.speed = static_cast<double>(report.downloaded - meter.doneAtLastTick) /
                       static_cast<double>(elapsed);
        // A speed of nearly zero would give an endless remaining time, so all three fields are
        // shown as zero instead.
        if (report.speed > -1e-6 && report.speed < 1e-6) {
            report.hours = report.minutes = report.seconds = 0;
        } else {
            const uint64_t left =
                report.total > report.downloaded ? report.total - report.downloaded : 0;
            // A remaining time beyond 32 bits of seconds is shown as the largest one.
            const double seconds = static_cast<double>(left) / report.speed / 1000.0;
            const uint32_t remaining = seconds >= std::numeric_limits<uint32_t>::max()
                                           ? std::numeric_limits<uint32_t>::max()
                                           : static_cast<uint32_t>(seconds);
            // 3725 s splits into 1 h, 2 min and 5 s.
            report.hours = static_cast<uint16_t>(remaining / 3600);
            report.minutes = static_cast<uint16_t>(remaining % 3600 / 60);
            report.seconds = static_cast<uint16_t>(remaining % 60);
        }
        meter.doneAtLastTick = report.downloaded;
        meter.lastTick = now;
        sampled = true;
    }
    // A report goes out whenever the byte count moved or a sample was just taken. It passes the
    // address of the meter's own report, which the next timer call overwrites.
    if (report.downloaded != meter.lastSentDone || sampled) {
        meter.lastSentDone = report.downloaded;
        report.percent = PercentOf(report.downloaded, report.total);
        if (meter.window)
            meter.window->Send(WM_DOWN_PROGRESS, reinterpret_cast<uintptr_t>(&report), 999);
    }
}

void UpdateSegmentSpeed(DownSegment& segment, uint32_t now) {
    const double speed =
        Speed(segment.done.load() - segment.doneAtWorker, now - segment.workerTick);
    std::lock_guard guard(segment.lock);
    segment.speed = speed;
}

int PickSlowSegment(Engine& engine, int finished, const SegmentList& segments, int count) {
    if (count <= 1)
        return -1;
    // The finished segment's speed is replaced by its average since startTick. That average sets
    // the threshold: at 100 bytes/ms, any segment under 60 bytes/ms is slow.
    DownSegment& done = *segments[finished];
    const double average =
        Speed(done.done.load() - done.doneAtStart, engine.Ticks() - done.startTick);
    {
        std::lock_guard guard(done.lock);
        done.speed = average;
    }
    const double threshold = average * kSlowShare;
    engine.Log("sp: %.2f", threshold);
    std::vector<int> candidates;
    for (int i = 0; i < count; ++i) {
        DownSegment& segment = *segments[i];
        std::lock_guard guard(segment.lock);
        engine.Log("sp id: %d, sp: %.2f", i, segment.speed);
        // A candidate needs more than 20480 bytes left and a speed below the threshold. It is read
        // under the segment's lock, which UpdateSegmentSpeed also takes.
        if (segment.done.load() + kMinBytesLeft < segment.length && threshold > segment.speed)
            candidates.push_back(i);
    }
    if (candidates.empty())
        return -1;
    // One candidate is chosen through engine.Random. The result is -1 when there is no candidate
    // or at most one segment.
    return candidates[engine.Random(static_cast<int>(candidates.size()))];
}

}  // namespace enqx
