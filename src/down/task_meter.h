// The meters of a segmented task: the task meter that turns the shared byte count into progress
// messages, and the per-segment speeds from which the driver picks a slow segment to move.
#pragma once

#include <cstdint>

#include "down/down_progress.h"
#include "down/down_segment.h"
#include "platform/message.h"

namespace enqx {

class CDownBase;
class Engine;

// One per segmented task; every field starts at zero.
struct TaskMeter {
    uint32_t lastTick = 0;          // tick of the last speed sample
    uint64_t doneAtLastTick = 0;    // downloaded bytes at the last sample
    uint64_t lastSentDone = 0;      // downloaded bytes at the last progress message
    DownProgress report;            // what the window is sent
    WindowHandle window = nullptr;  // where the reports go
};

// One period of the task's progress timer: samples the speed at most once a second and sends
// WM_DOWN_PROGRESS (report address, 999) when the count moved or a sample was taken.
void OnProgressTimer(TaskMeter& meter, CDownBase& task);

// Percent of `total` that `downloaded` is, truncated; 0 for an empty total.
int32_t PercentOf(uint64_t downloaded, uint64_t total);

// Stores the speed of the segment's current worker: the bytes it has written since it started
// divided by the time from its start to `now`, so that a worker stuck on a dead server reads as
// slow.
void UpdateSegmentSpeed(DownSegment& segment, uint32_t now);

// The index of a segment to move to the finished segment's server, or -1. Stores the finished
// segment's average speed of this run first.
int PickSlowSegment(Engine& engine, int finished, const SegmentList& segments, int count);

}  // namespace enqx
