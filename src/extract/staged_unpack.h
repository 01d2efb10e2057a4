// Unpacking while the package downloads. The package's headers are fetched ahead with range
// requests; they tell where each solid block's packed bytes lie. Each block is decoded as soon as
// all its bytes are on disk, on the cores the download leaves, into a staging folder on the
// install drive. Nothing gets its final name before the whole package has passed verification;
// then the blocks not decoded yet are decoded on every core and the staged files are moved to
// their places (renames within the drive).
//
// What was staged counts only when it was read from the very file that verified: the download
// never rewrites bytes in place (a new start is a new file), so a block read from the file that
// ends up verified was read from its final bytes. Anything else is decoded again.
//
// The file is written from the front, or in any order when a record of its present ranges is
// given (a download over several connections): a block is taken as soon as all of its packed bytes
// are there, wherever it lies.
//
// A package whose blocks carry signed digests is checked block by block: a checker thread reads
// each block's packed bytes as soon as they are on disk, and only a block that passes is ever
// handed to a decoder. A block that fails is reported at once and nothing of it is decoded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "extract/archive_reader.h"
#include "extract/block_layout.h"
#include "extract/seven_zip_callback.h"
#include "platform/console_sink.h"
#include "platform/present_ranges.h"
#include "platform/stop_flag.h"

namespace enqx {

// What is known of a package before its data arrives.
struct PackageAhead {
    uint64_t length = 0;
    // The signature header, the end header and the packed end header, by offset (ascending).
    std::vector<std::pair<uint64_t, std::string>> known;
    BlockLayout layout;
    std::vector<ArchiveItem> items;  // in archive order
    uint64_t total = 0;              // unpacked bytes of all items
};

// Fetches bytes [offset, offset + size) of the package; nothing when they cannot be had.
using RangeFetch = std::function<std::optional<std::string>(uint64_t offset, uint64_t size)>;

// Learns the package of `length` bytes ahead. Nothing when a range cannot be fetched (a mirror
// that ignores ranges), the headers cannot be read, or the package is not one whose blocks can be
// written apart safely (unsafe or clashing paths, a single block): the package is then unpacked
// after its download, as before. The reason an item is refused goes to `console` (empty:
// standard output), as an extraction writes it.
std::optional<PackageAhead> LearnPackageAhead(uint64_t length, const RangeFetch& fetch,
                                              const ConsoleSink& console = {});

// Checks, before anything of it is decoded, that the packed bytes of block `block` (of the
// layout) in the file read through `fd` are the expected ones.
using BlockCheck = std::function<bool(size_t block, int fd)>;

struct BlockChecking {
    BlockCheck check;  // empty: blocks are decoded unchecked
    // Told of each block whose bytes fail the check (once per file), from the checker thread,
    // outside the unpacking's lock.
    std::function<void(size_t block)> wrong;
};

class StagedUnpack {
  public:
    // Starts decoding the blocks of the package that is being written at `partialPath` (and
    // then renamed to `packagePath`) into `stagingFolder`, whose earlier content is removed
    // first, on at most `threads` threads. Progress (unpacked bytes, forward only) goes to
    // `progress` (may be null; not owned; called under a lock, from the decoding threads). The
    // console lines of the decoding and of the placing go to `console` (empty: standard output).
    // With `checking`, a block is decoded only once it has passed the check. With `present`, a
    // file it describes is read in any order as its ranges complete; any other file is taken to
    // grow from the front.
    StagedUnpack(PackageAhead package, std::string partialPath, std::string packagePath,
                 std::string stagingFolder, unsigned threads, ISevenZipCallback* progress,
                 ConsoleSink console = {}, BlockChecking checking = {},
                 std::shared_ptr<const PresentRanges> present = nullptr);
    ~StagedUnpack();
    StagedUnpack(const StagedUnpack&) = delete;
    StagedUnpack& operator=(const StagedUnpack&) = delete;

    // Ends the decoding; what is staged stays until Finish or Discard.
    void Stop();

    // With block checking: waits until every block the file holds has been checked (or the
    // unpacking is stopped), so that a wrong block is known before the whole file is judged.
    void WaitForChecks();

    // After the package at `packagePath` has been verified: the missing blocks are decoded on
    // every core (a block already being decoded is finished, not begun again), the staged files
    // are checked to come from this very file, the items without data are written into
    // `outputFolder` and the staged files moved there. An ExtractResult; on a failure the caller
    // discards the staging and unpacks the package as before.
    int Finish(const std::string& outputFolder, const StopFlag* stop);

    // Removes the staging folder and everything in it.
    void Discard();

    // Blocks staged so far (for tests and the log).
    size_t stagedBlocks() const;

  private:
    struct Source;  // one open file of the package with the headers laid over it

    void RunWorker();
    void RunChecker();
    void StartThreads(unsigned decoders);
    bool DecodeBlock(size_t block, const std::shared_ptr<Source>& source);
    std::shared_ptr<Source> CurrentSource(std::unique_lock<std::mutex>& guard);
    void Report(uint64_t bytes);
    // Whether the file now at the package's place is the package learnt ahead: its length, and
    // the headers fetched ahead where they belong.
    bool IsFetchedPackage();
    int Commit(const std::string& outputFolder);

    const PackageAhead package_;
    const std::string partialPath_;
    const std::string packagePath_;
    const std::string stagingFolder_;
    ISevenZipCallback* progress_;
    const ConsoleSink console_;
    StopFlag stopping_{0};
    std::atomic<const StopFlag*> finishStop_{nullptr};

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<Source> source_;     // guarded by lock_
    std::set<size_t> staged_;            // blocks staged from source_; guarded by lock_
    std::set<size_t> decoding_;          // guarded by lock_
    std::set<size_t> checked_;           // blocks of source_ that passed; guarded by lock_
    std::set<size_t> wrong_;             // blocks of source_ that failed; guarded by lock_
    std::vector<uint64_t> stagedBytes_;  // per block; guarded by lock_
    bool failed_ = false;                // a block could not be decoded from complete bytes
    bool finishing_ = false;             // the package has verified; guarded by lock_

    std::mutex progressLock_;
    uint64_t reported_ = 0;  // guarded by progressLock_
    const BlockChecking checking_;
    const std::shared_ptr<const PresentRanges> present_;
    std::vector<std::thread> threads_;
    std::thread checker_;
};

}  // namespace enqx
