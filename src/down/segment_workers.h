// The thread bodies of a segmented download: the HTTP and FTP segment workers, and the waiter that
// holds a finished segment's slot until the task's run ends.
#pragma once

#include <cstdint>

#include "down/down_segment.h"

namespace enqx {

class CDownBase;

// A worker syncs the target file at most once per this many milliseconds, and a record claims only
// synced bytes. The interval bounds what a kill or a power cut costs (at most this much transfer
// is fetched again) while keeping syncs out of the way of fast transfers: a sync writes out the
// page cache's whole backlog of the file, and a download that ends before the first sync pays
// for none (a completed download needs no record, its block log is deleted).
constexpr uint32_t kSyncIntervalMs = 5000;

// Fetches what is left of the segment from its server and writes it at the segment's offsets.
// Returns the segment's state: 0 finished, -1 not.
int32_t HttpSegmentWorker(DownSegment& segment);

// Connects to the segment's FTP server and gives up: no FTP command is exchanged, so an FTP
// segment never receives data. Returns the segment's state.
int32_t FtpSegmentWorker(DownSegment& segment);

// Waits for the task's finish event; returns 0.
int32_t FinishWaiter(CDownBase& task);

// Syncs the target file and lets the segment's record claim every byte written so far. On a
// failed sync the unsynced bytes are given up (done falls back to what was synced) and false is
// returned.
bool SyncSegment(DownSegment& segment);

}  // namespace enqx
