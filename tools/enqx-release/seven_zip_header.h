// The end header of a 7z archive: what the archive holds (its solid blocks and their items) in
// the format's own encoding, and the signature header at the start of the file that points to it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace enqx::release {

// How a block's data is stored.
enum class BlockMethod { Lzma2, Copy };

// One solid block: the packed stream of the items with data that it holds, in order.
struct PackedBlock {
    BlockMethod method = BlockMethod::Lzma2;
    uint32_t dictionary = 0;  // LZMA2 dictionary size in bytes
    uint64_t packedSize = 0;
    std::vector<uint64_t> itemSizes;  // every item of the block has at least one byte
    std::vector<uint32_t> itemCrcs;
};

// One item in archive order. Items with data take the blocks' items in order; folders and empty
// files have none.
struct HeaderItem {
    std::string path;  // "/"-separated, UTF-8
    bool folder = false;
    bool hasData = false;
    timespec modified{};
    unsigned mode = 0;  // st_mode: file type and permission bits
};

// The encoded end header.
std::vector<uint8_t> EncodeHeader(const std::vector<PackedBlock>& blocks,
                                  const std::vector<HeaderItem>& items);

// The 32-byte signature header for an end header of `header` placed `headerOffset` bytes after
// the signature header's end.
std::vector<uint8_t> EncodeSignatureHeader(uint64_t headerOffset,
                                           const std::vector<uint8_t>& header);

// The property byte of an LZMA2 coder: the smallest encodable dictionary of at least `size`.
uint8_t Lzma2DictionaryProperty(uint32_t size);

}  // namespace enqx::release
