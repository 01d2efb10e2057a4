// The solid blocks of a 7z archive, read from its end header: which items' data each block holds
// and how much memory decoding it takes. Blocks are independent of each other, so they can be
// decoded at the same time, each by a reader of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace enqx {

struct ArchiveBlock {
    std::vector<size_t> items;  // indexes in archive order, ascending
    uint64_t unpackedSize = 0;
    uint64_t memory = 0;  // the largest dictionary (or model) among its coders
    bool stored = true;   // only copied, nothing to decode
    // Where the block's packed bytes lie in the archive file: [packedStart, packedEnd), counted
    // from the file's first byte. Decoding the block reads nothing else but the headers.
    uint64_t packedStart = 0;
    uint64_t packedEnd = 0;
    // Set when the block is one LZMA2 coder over one packed stream: its dictionary property. Such
    // a block whose items' sizes are known is decoded straight from its packed bytes into the
    // files.
    std::optional<uint8_t> lzma2Dictionary;
    // Each item's unpacked size (empty when the header does not give them all) and CRC (when the
    // header gives one), in the order of `items`.
    std::vector<uint64_t> itemSizes;
    std::vector<std::optional<uint32_t>> itemCrcs;
};

struct BlockLayout {
    size_t itemCount = 0;
    std::vector<ArchiveBlock> blocks;
};

// The layout of the archive at `path`. An end header packed with LZMA or LZMA2 (what 7zz writes
// by default) is unpacked first. Nothing when the end header holds anything this reading does not
// know or that does not add up (a block whose items claim more
// than it holds, a count of items that does not match); the caller then reads the archive
// item by item instead.
std::optional<BlockLayout> ReadBlockLayout(const std::string& path);

// The same from the end header's bytes (as stored, not compressed).
std::optional<BlockLayout> ParseBlockLayout(const uint8_t* header, size_t size);

// Reads `size` bytes of an archive at `offset`, counted from the end of its 32-byte signature
// header, into `out`; false when they cannot all be read.
using ArchiveBytesReader = std::function<bool(uint64_t offset, uint8_t* out, size_t size)>;

// The end header that an encoded end header (one that starts with the "encoded header" id) stands
// for: its packed bytes are read with `readAt`, unpacked (LZMA or LZMA2, one coder) and checked
// against the CRC it names. Nothing for anything else, for sizes beyond the header limit, or when
// the unpacked bytes do not match.
std::optional<std::vector<uint8_t>> DecodeEncodedHeader(const uint8_t* header, size_t size,
                                                        const ArchiveBytesReader& readAt);

// The end header as stored, unpacked as often as it is encoded (a few times at most).
std::optional<std::vector<uint8_t>> PlainEndHeader(std::vector<uint8_t> header,
                                                   const ArchiveBytesReader& readAt);

}  // namespace enqx
