// The solid blocks of a 7z archive, read from its end header: which items' data each block holds
// and how much memory decoding it takes. Blocks are independent of each other, so they can be
// decoded at the same time, each by a reader of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace enqx {

struct ArchiveBlock {
    std::vector<size_t> items;  // indexes in archive order, ascending
    uint64_t unpackedSize = 0;
    uint64_t memory = 0;  // the largest dictionary (or model) among its coders
    bool stored = true;   // only copied, nothing to decode
};

struct BlockLayout {
    size_t itemCount = 0;
    std::vector<ArchiveBlock> blocks;
};

// The layout of the archive at `path`. Nothing when the end header is compressed or holds
// anything this reading does not know or that does not add up (a block whose items claim more
// than it holds, a count of items that does not match); the caller then reads the archive
// item by item instead.
std::optional<BlockLayout> ReadBlockLayout(const std::string& path);

// The same from the end header's bytes (as stored, not compressed).
std::optional<BlockLayout> ParseBlockLayout(const uint8_t* header, size_t size);

}  // namespace enqx
