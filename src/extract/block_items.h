// Writing one solid block's items, the loop that both the extraction in blocks and the unpacking
// while downloading run. A block of one LZMA2 coder whose items' sizes the end header gives is
// decoded straight from its packed bytes, each item's CRC checked as it is written; any other
// block is read through libarchive's 7-Zip reader, opened afresh so that it passes over the blocks
// before this one without decoding them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "extract/archive_reader.h"
#include "extract/block_layout.h"
#include "extract/extract_callback.h"

namespace enqx {

struct BlockItemsJob {
    const ArchiveBlock* block = nullptr;
    const std::vector<ArchiveItem>* items = nullptr;  // every item's header, in archive order
    int archiveFd = -1;  // the archive, read at the block's packed bytes; not owned
    // Opens a libarchive reader over the same archive, for a block this reading does not decode.
    std::function<bool(ArchiveReader&)> openReader;
    CQn7zEctractCallback* callback = nullptr;
    std::function<bool()> stopping;
    // Written bytes not yet passed on, at least every MiB and at the end of each item.
    std::function<void(uint64_t)> written;
    bool reportErrors = true;  // the reason of a failure goes to the callback's console
};

enum class BlockItemsResult { Ok, Failed, Stopped };

// Whether the block is decoded straight from its packed bytes: one LZMA2 coder, every item a
// file whose size and place the end header gives.
bool DecodesDirectly(const ArchiveBlock& block, const std::vector<ArchiveItem>& items);

// Writes the block's items through the callback. On a failure or a stop the item being written
// is removed (the callback's doing); the items written before it stay.
BlockItemsResult WriteBlockItems(const BlockItemsJob& job);

}  // namespace enqx
