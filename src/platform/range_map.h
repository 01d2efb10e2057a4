// Byte ranges kept as a map from start to end (exclusive), never overlapping or touching.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

namespace enqx {

// Adds [first, end) to `ranges`, merged with every range it overlaps or touches, so the map stays
// small whatever the order the ranges come in.
inline void AddMergedRange(std::map<uint64_t, uint64_t>& ranges, uint64_t first, uint64_t end) {
    if (end <= first)
        return;
    auto at = ranges.upper_bound(first);
    if (at != ranges.begin() && std::prev(at)->second >= first)
        --at;
    while (at != ranges.end() && at->first <= end) {
        first = std::min(first, at->first);
        end = std::max(end, at->second);
        at = ranges.erase(at);
    }
    ranges.emplace(first, end);
}

}  // namespace enqx
