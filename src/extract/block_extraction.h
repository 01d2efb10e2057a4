// Extraction of an archive's solid blocks on several threads at once. Each thread takes the next
// block not yet taken, opens a reader of its own over the archive for it (which passes over the
// blocks before it without decoding them) and writes that block's items itself. The caller's
// thread passes the progress to the sink and waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/archive_reader.h"
#include "extract/block_layout.h"
#include "extract/seven_zip_callback.h"
#include "platform/console_sink.h"
#include "platform/stop_flag.h"

namespace enqx {

struct BlockExtraction {
    std::string outputFolder;
    std::string archivePath;
    const BlockLayout* layout = nullptr;
    // Every item's header, in archive order, as the survey read them.
    const std::vector<ArchiveItem>* items = nullptr;
    uint64_t total = 0;
    ISevenZipCallback* progress = nullptr;
    const StopFlag* stop = nullptr;
    unsigned threads = 2;
    ConsoleSink console = {};  // the console lines of every thread; empty: standard output
};

// Decoding memory that the blocks decoded at once may declare together; beyond it fewer threads
// decode.
constexpr uint64_t kDecodingMemoryBudget = 1ull << 30;

// How many blocks to decode at once: one per core (or `asked`, when not 0), no more than there
// are blocks to decode (stored blocks are only copied, which one thread does at the speed of the
// disk), and no more than the largest block's dictionary fits into the budget that many times.
unsigned BlockDecodingThreads(const BlockLayout& layout, unsigned asked);

// Writes the items without data, then the blocks' items; returns an ExtractResult. A failure in
// one block, or the stop flag, stops every thread at its next piece; the item being written on
// each is removed.
int ExtractBlocks(const BlockExtraction& job);

}  // namespace enqx
