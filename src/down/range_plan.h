// The ranges of one file fetched over several connections at once, and their block log. The file
// is divided into ranges (cut where its blocks start, when that is known); each connection takes a
// range nobody fetches, or, when none is left, the larger half of the largest remainder another
// connection is still fetching, so a slow or failed connection loses its work to the others and no
// byte is fetched twice. Every range is a segment record of the block log beside the partial file;
// a record claims only the bytes that were synced to disk before it was written.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "down/block_log.h"
#include "down/down_segment.h"

namespace enqx {

class Engine;

// What a connection fetches: bytes [from, end) of `segment`, as far as the range still reaches
// when they arrive.
struct RangeClaim {
    DownSegment* segment = nullptr;
    uint64_t from = 0;
    uint64_t end = 0;
};

class RangePlan {
  public:
    // A file of `fileSize` bytes whose blocks start at `blockStarts` (ascending; may be empty),
    // never cut into ranges smaller than `minRange` bytes. `location` fills the records' place
    // fields (host, objectPath, port).
    RangePlan(Engine& engine, std::string partialPath, uint64_t fileSize,
              std::vector<uint64_t> blockStarts, uint64_t minRange, const DownSegment& location);
    ~RangePlan();
    RangePlan(const RangePlan&) = delete;
    RangePlan& operator=(const RangePlan&) = delete;

    // Takes the ranges of the block log beside the partial file, when there is one that divides
    // this file and claims nothing past `bytesOnDisk`. False otherwise (nothing taken).
    bool Resume(uint64_t bytesOnDisk);
    // Divides the file anew into at most `count` ranges, the first `kept` bytes done already, and
    // writes the block log. False when the log cannot be written.
    bool Divide(size_t count, uint64_t kept);

    // Work for a connection, or nothing when every byte is fetched or being fetched in a range
    // too small to split. A split rewrites the block log.
    std::optional<RangeClaim> Take();
    // The end of the next request of a connection at `position` of its segment: at most
    // `maxBytes` on, never past the segment's end. A split never cuts into a request in flight,
    // so a connection is never cut off mid-reply. Nothing when the segment is done.
    std::optional<uint64_t> NextRequest(DownSegment* segment, uint64_t position, uint64_t maxBytes);
    // Whether Take would find work now.
    bool HasWork() const;
    // Of `size` bytes arriving at `position` for the claimed segment, how many still belong to it
    // (its range may have been cut since); they are reserved for the connection.
    uint64_t Accept(DownSegment* segment, uint64_t position, uint64_t size);
    // The accepted bytes are written.
    void Written(DownSegment* segment, uint64_t size);
    // The connection fetches the segment no more; what is left of it is free for others.
    void Drop(DownSegment* segment);

    // Every segment's written bytes, for a data sync; then Synced with the same figures once the
    // file was synced: the records claim them.
    std::vector<std::pair<DownSegment*, uint64_t>> WrittenNow() const;
    bool Synced(const std::vector<std::pair<DownSegment*, uint64_t>>& written);

    // The written ranges [start, start + done) of every segment.
    std::vector<std::pair<uint64_t, uint64_t>> WrittenRanges() const;
    uint64_t written() const;
    bool complete() const;
    size_t segmentCount() const;
    // Deletes the block log (the file is complete, or no longer fetched in ranges).
    bool RemoveLog();

  private:
    // Cut for the remainder [from, end): at the block start nearest its middle that leaves at
    // least minRange_ on either side, else its middle; nothing when it is too small.
    std::optional<uint64_t> CutPoint(uint64_t from, uint64_t end) const;
    // The segment whose remainder Take splits, and where; nothing when none can be split.
    std::optional<std::pair<DownSegment*, uint64_t>> SplitCandidateLocked() const;
    std::unique_ptr<DownSegment> NewSegment(uint64_t start, uint64_t length) const;
    bool WriteLogLocked();

    Engine& engine_;
    const std::string partialPath_;
    const uint64_t fileSize_;
    const std::vector<uint64_t> blockStarts_;
    const uint64_t minRange_;
    const DownSegment& location_;

    mutable std::mutex lock_;
    // By start, dividing the file; their `done`, `reserved`, `taken`, `length` and records are
    // guarded by lock_.
    SegmentList segments_;
    std::unique_ptr<BlockLog> log_;  // guarded by lock_
};

}  // namespace enqx
