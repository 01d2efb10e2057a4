/*
 * Divides one file into byte ranges that several connections fetch at once and records their
 * progress in a block log beside the partial file. When no range is free, it splits a busy range.
 * All segment bookkeeping (taken, reserved, requestEnd, done, syncedDone) changes under lock_. A
 * connection calls Take for a claim, then NextRequest for each request, Accept for bytes that
 * arrive, Written once they are stored, and Drop to give the range up. WrittenNow before a data
 * sync and Synced after it move only synced figures into the log. segments_ stays empty until
 * Resume or Divide fills it.
 */
#include "down/range_plan.h"

#include <algorithm>

#include "down/engine.h"
#include "http/url.h"

namespace enqx {

// minRange is raised to at least 1 so that each side of a cut keeps at least one byte.
RangePlan::RangePlan(Engine& engine, std::string partialPath, uint64_t fileSize,
                     std::vector<uint64_t> blockStarts, uint64_t minRange,
                     const DownSegment& location)
    : engine_(engine),
      partialPath_(std::move(partialPath)),
      fileSize_(fileSize),
      blockStarts_(std::move(blockStarts)),
      minRange_(std::max<uint64_t>(1, minRange)),
      location_(location) {}

RangePlan::~RangePlan() = default;

// A new segment copies only the item and server fields of the location; done, reserved and state
// keep their defaults of 0, 0 and -1.
std::unique_ptr<DownSegment> RangePlan::NewSegment(uint64_t start, uint64_t length) const {
    auto segment = std::make_unique<DownSegment>();
    segment->protocol = kProtocolHttp;
    segment->segmentId = engine_.NextSegmentId();
    segment->itemId = location_.itemId;
    segment->host = location_.host;
    segment->objectPath = location_.objectPath;
    segment->port = location_.port;
    segment->start = start;
    segment->length = length;
    return segment;
}

// Returns false, leaving the plan untouched, when the log cannot be loaded or its ranges do not
// fit the file size and the bytes on disk.
bool RangePlan::Resume(uint64_t bytesOnDisk) {
    SegmentList loaded;
    std::unique_ptr<BlockLog> log;
    if (!LoadBlockLog(engine_, partialPath_, loaded, log) ||
        !SegmentsFitFile(loaded, fileSize_, bytesOnDisk))
        return false;
    std::lock_guard guard(lock_);
    for (auto& segment : loaded) {
        // Only what the record claims was synced; the rest of each range is fetched again.
        segment->syncedDone = segment->done.load();
        // Setting reserved to done makes the next Take start each range at its synced end.
        segment->reserved = segment->done.load();
        segment->state = segment->done.load() == segment->length ? 0 : -1;
    }
    segments_ = std::move(loaded);
    log_ = std::move(log);
    return true;
}

// Example: fileSize 1000, kept 100, count 3, no block starts. A finished segment [0,100) comes
// first. Share 900/3 = 300 gives CutPoint(100,700) = 400, then share 600/2 = 300 gives
// CutPoint(400,1000) = 700, and the last segment is [700,1000). The kept segment is not counted in
// count.
bool RangePlan::Divide(size_t count, uint64_t kept) {
    kept = std::min(kept, fileSize_);
    std::lock_guard guard(lock_);
    segments_.clear();
    uint64_t from = 0;
    if (kept > 0) {
        auto done = NewSegment(0, kept);
        done->done = kept;
        done->syncedDone = kept;
        done->reserved = kept;
        done->state = 0;
        segments_.push_back(std::move(done));
        from = kept;
    }
    count = std::max<size_t>(1, count);
    for (size_t i = 0; from < fileSize_; ++i) {
        uint64_t end = fileSize_;
        if (i + 1 < count) {
            // An even share of what is left, cut at a block start near it.
            const uint64_t share = (fileSize_ - from) / (count - i);
            // When the rest is too short to cut, end stays at fileSize_ and the loop ends with
            // fewer segments than asked.
            if (const std::optional<uint64_t> cut = CutPoint(from, from + 2 * share))
                end = *cut;
        }
        segments_.push_back(NewSegment(from, end - from));
        from = end;
    }
    // A zero-size file still gets one empty segment, so the plan never holds none.
    if (segments_.empty())
        segments_.push_back(NewSegment(0, 0));
    return WriteLogLocked();
}

// Returns nothing when the range is shorter than twice minRange. Otherwise it returns the block
// start in [low, high] nearest the middle, or the middle itself. Example: from 0, end 1000,
// minRange 100, starts {350, 600}. The middle is 500, and 600 wins because 500 - 350 = 150 is not
// below 600 - 500 = 100; on a tie the later start wins.
std::optional<uint64_t> RangePlan::CutPoint(uint64_t from, uint64_t end) const {
    if (end <= from || end - from < 2 * minRange_)
        return std::nullopt;
    const uint64_t low = from + minRange_;
    const uint64_t high = end - minRange_;
    const uint64_t middle = from + (end - from) / 2;
    // The block start within [low, high] nearest the middle.
    std::optional<uint64_t> best;
    auto at = std::lower_bound(blockStarts_.begin(), blockStarts_.end(), middle);
    if (at != blockStarts_.end() && *at <= high)
        best = *at;
    if (at != blockStarts_.begin() && *std::prev(at) >= low &&
        (!best || middle - *std::prev(at) < *best - middle))
        best = *std::prev(at);
    return best ? *best : middle;
}

// Segments are detached from the old log, and state is recomputed from done, before a new log is
// created for the current division.
bool RangePlan::WriteLogLocked() {
    if (log_)
        log_->Close();
    for (auto& segment : segments_) {
        segment->logHandle = nullptr;
        segment->state = segment->done.load() == segment->length ? 0 : -1;
    }
    log_.reset();
    return CreateBlockLog(engine_, partialPath_, segments_, log_);
}

// Prefers an untaken range with bytes left, the largest remainder first. Only when there is none
// does it split a range being fetched.
std::optional<RangeClaim> RangePlan::Take() {
    std::lock_guard guard(lock_);
    // A range nobody fetches, the one of most bytes left first.
    DownSegment* free = nullptr;
    for (const auto& segment : segments_) {
        if (!segment->taken && segment->reserved < segment->length &&
            (!free || segment->length - segment->reserved > free->length - free->reserved))
            free = segment.get();
    }
    if (free) {
        free->taken = true;
        // What was reserved but never written is fetched again.
        free->reserved = free->done.load();
        free->requestEnd = 0;
        return RangeClaim{free, free->start + free->reserved, free->start + free->length};
    }
    // Else the larger half of the largest remainder being fetched.
    const auto candidate = SplitCandidateLocked();
    if (!candidate)
        return std::nullopt;
    const auto [victimSegment, cut] = *candidate;
    auto largest =
        std::find_if(segments_.begin(), segments_.end(),
                     [victim = victimSegment](const auto& s) { return s.get() == victim; });
    // The victim keeps [start, cut) and the new segment [cut, end) is claimed at once. Because
    // NextRequest and Accept bound by length, the victim's connection can no longer accept bytes
    // past cut.
    DownSegment& victim = **largest;
    const uint64_t end = victim.start + victim.length;
    auto split = NewSegment(cut, end - cut);
    split->taken = true;
    DownSegment* claimed = split.get();
    victim.length = cut - victim.start;
    segments_.insert(std::next(largest), std::move(split));
    // The log is written anew with the new record; should that fail, the old one (which claims
    // nothing the new division does not) stays until the next rewrite.
    if (!WriteLogLocked())
        engine_.Log("segment log write error\n");
    return RangeClaim{claimed, claimed->start, claimed->start + claimed->length};
}

// Refuses at kMaxSegments. The remainder is measured from the later of the reservation end and
// requestEnd, so the request in flight is never cut. Example: [0,1000), reserved 200, requestEnd
// 400 gives remainder 600 and CutPoint(400,1000) = 700.
std::optional<std::pair<DownSegment*, uint64_t>> RangePlan::SplitCandidateLocked() const {
    if (segments_.size() >= kMaxSegments)
        return std::nullopt;
    // The largest remainder beyond the request in flight.
    DownSegment* largest = nullptr;
    uint64_t largestFrom = 0;
    for (const auto& segment : segments_) {
        const DownSegment& s = *segment;
        const uint64_t end = s.start + s.length;
        const uint64_t from = std::max(s.start + s.reserved, s.requestEnd);
        if (s.taken && from < end &&
            (!largest || end - from > largest->start + largest->length - largestFrom)) {
            largest = segment.get();
            largestFrom = from;
        }
    }
    if (!largest)
        return std::nullopt;
    const std::optional<uint64_t> cut = CutPoint(largestFrom, largest->start + largest->length);
    if (!cut)
        return std::nullopt;
    return std::make_pair(largest, *cut);
}

// Uses the same tests as Take, so it is true exactly when Take would return a claim.
bool RangePlan::HasWork() const {
    std::lock_guard guard(lock_);
    for (const auto& segment : segments_) {
        if (!segment->taken && segment->reserved < segment->length)
            return true;
    }
    return SplitCandidateLocked().has_value();
}

// Gives a request end only at the exact reservation end of the range. Example: position 400, end
// 700, maxBytes 1000 gives 700; maxBytes 0 counts as 1.
std::optional<uint64_t> RangePlan::NextRequest(DownSegment* segment, uint64_t position,
                                               uint64_t maxBytes) {
    std::lock_guard guard(lock_);
    const uint64_t end = segment->start + segment->length;
    if (position >= end || position != segment->start + segment->reserved)
        return std::nullopt;
    segment->requestEnd = position + std::min(end - position, std::max<uint64_t>(1, maxBytes));
    return segment->requestEnd;
}

// Returns how many of the bytes may be stored: 0 off the reservation end or past the range, else
// trimmed at its end. Example: position 650, end 700, size 100 gives 50.
uint64_t RangePlan::Accept(DownSegment* segment, uint64_t position, uint64_t size) {
    std::lock_guard guard(lock_);
    const uint64_t end = segment->start + segment->length;
    if (position != segment->start + segment->reserved || position >= end)
        return 0;
    const uint64_t allowed = std::min(size, end - position);
    segment->reserved += allowed;
    return allowed;
}

void RangePlan::Written(DownSegment* segment, uint64_t size) {
    std::lock_guard guard(lock_);
    // done is capped at reserved, so it never passes what was accepted.
    segment->done = std::min(segment->done.load() + size, segment->reserved);
}

// Accepted but unwritten bytes are given up, so the next Take of this range refetches from done.
void RangePlan::Drop(DownSegment* segment) {
    std::lock_guard guard(lock_);
    segment->taken = false;
    segment->reserved = segment->done.load();
    segment->requestEnd = 0;
}

// A snapshot of done for every segment; handing it to Synced after a data sync records only bytes
// written before that sync began.
std::vector<std::pair<DownSegment*, uint64_t>> RangePlan::WrittenNow() const {
    std::lock_guard guard(lock_);
    std::vector<std::pair<DownSegment*, uint64_t>> written;
    for (const auto& segment : segments_)
        written.emplace_back(segment.get(), segment->done.load());
    return written;
}

// Segments that have not advanced are skipped. The result is false if any record update failed,
// but every advanced segment is still tried, since UpdateBlockLog is evaluated before ok.
bool RangePlan::Synced(const std::vector<std::pair<DownSegment*, uint64_t>>& written) {
    std::lock_guard guard(lock_);
    bool ok = true;
    for (const auto& [segment, done] : written) {
        // Segments are never deleted while the plan lives, so the pointer is still good.
        if (done <= segment->syncedDone)
            continue;
        segment->syncedDone = std::min(done, segment->length);
        segment->state = segment->syncedDone == segment->length ? 0 : -1;
        ok = UpdateBlockLog(*segment) && ok;
    }
    return ok;
}

std::vector<std::pair<uint64_t, uint64_t>> RangePlan::WrittenRanges() const {
    std::lock_guard guard(lock_);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Each range with data yields [start, start + done).
    for (const auto& segment : segments_) {
        if (segment->done.load() > 0)
            ranges.emplace_back(segment->start, segment->start + segment->done.load());
    }
    return ranges;
}

uint64_t RangePlan::written() const {
    std::lock_guard guard(lock_);
    uint64_t total = 0;
    for (const auto& segment : segments_)
        total += segment->done.load();
    return total;
}

bool RangePlan::complete() const {
    std::lock_guard guard(lock_);
    for (const auto& segment : segments_) {
        if (segment->done.load() < segment->length)
            return false;
    }
    return true;
}

size_t RangePlan::segmentCount() const {
    std::lock_guard guard(lock_);
    return segments_.size();
}

// True when there was no log or it was removed. Segments are detached from it either way.
bool RangePlan::RemoveLog() {
    std::lock_guard guard(lock_);
    for (auto& segment : segments_)
        segment->logHandle = nullptr;
    const bool removed = !log_ || log_->Remove();
    log_.reset();
    return removed;
}

}  // namespace enqx
