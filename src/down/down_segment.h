// One segment of a segmented download: a contiguous byte range of the target file fetched from one
// server by one worker thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "down/down_item.h"
#include "http/url.h"

namespace enqx {

class BlockLog;
class CDownBase;

struct DownSegment {
    int32_t state = -1;  // -1 not finished, 0 finished
    int32_t protocol = 0;
    const StopFlag* stopFlag = nullptr;  // the task's stop flag
    StopFlag* preemptFlag = nullptr;     // this segment's slot of the driver's pre-emption array
    int32_t itemId = 0;
    int32_t segmentId = 0;
    uint32_t recordOffset = 0;  // where the record was last written in the block log; 0: none
    uint64_t start = 0;
    uint64_t length = 0;
    // Bytes of the segment written so far. Atomic because the driver reads it while the worker
    // runs, to choose a slow segment.
    std::atomic<uint64_t> done{0};
    std::string host;
    std::string objectPath;
    std::string user;
    std::string password;
    int32_t port = 0;
    CDownBase* task = nullptr;  // its engine, its counters and their lock; onBytes adds to them
    int fileHandle = -1;        // the target file, written at explicit offsets
    int32_t blockSize = 204800;
    BlockLog* logHandle = nullptr;  // the open block log, shared by all segments; null: no record
    int32_t startDelay = 0;         // milliseconds the next worker sleeps before it starts
    double speed = 0;               // bytes per millisecond; guarded by lock
    std::mutex lock;
    uint32_t startTick = 0;    // when the segment's first worker of this run was started
    uint64_t doneAtStart = 0;  // done when this run began

    // Kept besides the segment's own fields:
    uint64_t fileSize = 0;      // size of the whole file, which a ranged reply must name
    uint32_t recordIndex = 0;   // position of the record in the block log
    uint64_t syncedDone = 0;    // done as of the last data sync; the only figure a record claims
    uint32_t lastSyncTick = 0;  // when this segment's data was last synced
    uint32_t workerTick = 0;    // when the current worker started; window of `speed`
    uint64_t doneAtWorker = 0;  // done when the current worker started
    bool writeFailed = false;   // the target refused the data; the worker ended for good

    // Kept by a libcurl download over several connections (guarded by its range plan's lock):
    uint64_t reserved = 0;    // bytes from start a connection has accepted (done <= reserved)
    bool taken = false;       // a connection fetches the segment now
    uint64_t requestEnd = 0;  // file offset where the connection's request in flight ends
};

using SegmentList = std::vector<std::unique_ptr<DownSegment>>;

// Adds a received byte count to the task's downloaded counter under the counters' lock.
void SegmentOnBytes(DownSegment& segment, uint64_t count);

}  // namespace enqx
