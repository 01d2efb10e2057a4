// The thread bodies of a segmented download: the HTTP and FTP segment workers, and the waiter that
// holds a finished segment's slot until the task's run ends.
#pragma once

#include <cstdint>

#include "down/down_segment.h"

namespace enqx {

class CDownBase;

// A worker makes at most one sync of the target file per this many milliseconds; a record claims
// only synced bytes, so this bounds what a power cut or a kill costs while keeping syncs (which
// write the whole backlog of the page cache) out of the way of the transfer.
constexpr uint32_t kSyncIntervalMs = 2000;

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
