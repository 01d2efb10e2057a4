// Whether a reply to a segment's ranged GET may be written at the segment's offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace enqx {

struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
};

// The "Content-Range: bytes first-last/total" of a header block (name without regard to case),
// or nothing when absent or malformed (last before first, last at or past total).
std::optional<ContentRange> ParseContentRange(std::string_view header);

// How many body bytes of the reply belong at file offset `first`: a 206 whose Content-Range
// starts at `first` and names `fileSize` gives its range's length; a 200 is taken only for a
// request from byte 0, and only when it does not announce another length than `fileSize`.
// Nothing for every other reply, which must not be written at all.
std::optional<uint64_t> UsableBodyLength(int32_t status, std::string_view header, uint64_t first,
                                         uint64_t fileSize);

}  // namespace enqx
