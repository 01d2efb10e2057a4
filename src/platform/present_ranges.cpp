/*
 * Keeps, under one lock, which byte ranges of one claimed file are written, as merged ranges from
 * start to end. Claim and Release begin and end the record and empty it. Add merges a non-empty
 * range only while a file is claimed, Keep cuts the ranges at an end, and the queries answer only
 * for the claimed (device, inode).
 */
#include "platform/present_ranges.h"

#include <algorithm>

#include "platform/range_map.h"

namespace enqx {

void PresentRanges::Claim(uint64_t device, uint64_t inode) {
    std::lock_guard guard(lock_);
    claimed_ = true;
    device_ = device;
    inode_ = inode;
    ranges_.clear();
}

void PresentRanges::Release() {
    std::lock_guard guard(lock_);
    claimed_ = false;
    ranges_.clear();
}

void PresentRanges::Add(uint64_t first, uint64_t end) {
    if (end <= first)
        return;
    std::lock_guard guard(lock_);
    if (!claimed_)
        return;
    AddMergedRange(ranges_, first, end);
}

// Ranges starting at or after `end` are dropped and one crossing it is shortened: [0,10) and
// [20,30) with Keep(25) leave [0,10) and [20,25).
void PresentRanges::Keep(uint64_t end) {
    std::lock_guard guard(lock_);
    for (auto at = ranges_.begin(); at != ranges_.end();) {
        if (at->first >= end) {
            at = ranges_.erase(at);
            continue;
        }
        at->second = std::min(at->second, end);
        ++at;
    }
}

bool PresentRanges::Describes(uint64_t device, uint64_t inode) const {
    std::lock_guard guard(lock_);
    return claimed_ && device_ == device && inode_ == inode;
}

bool PresentRanges::Holds(uint64_t device, uint64_t inode, uint64_t first, uint64_t end) const {
    std::lock_guard guard(lock_);
    if (!claimed_ || device_ != device || inode_ != inode)
        return false;
    if (end <= first)
        return true;
    // upper_bound finds the first range starting after `first`, so the range before it is the only
    // one that can contain `first`; as ranges never touch, the bytes are held only if that one
    // range covers all of [first, end).
    auto at = ranges_.upper_bound(first);
    if (at == ranges_.begin())
        return false;
    --at;
    return at->first <= first && at->second >= end;
}

uint64_t PresentRanges::Prefix() const {
    std::lock_guard guard(lock_);
    return !ranges_.empty() && ranges_.begin()->first == 0 ? ranges_.begin()->second : 0;
}

uint64_t PresentRanges::Total() const {
    std::lock_guard guard(lock_);
    uint64_t total = 0;
    for (const auto& [first, end] : ranges_)
        total += end - first;
    return total;
}

}  // namespace enqx
