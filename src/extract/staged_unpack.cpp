#include "extract/staged_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "extract/block_extraction.h"
#include "extract/block_items.h"
#include "extract/extract_archive.h"
#include "extract/extract_callback.h"
#include "extract/item_path.h"
#include "extract/output_folder.h"
#include "extract/seven_zip_format.h"

namespace enqx {
namespace {

// How often a thread without a block to decode looks at the file again.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// An end header larger than this is not fetched ahead.
constexpr uint64_t kMaxHeaderBytes = 64u << 20;

uint64_t LittleEndian64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

bool Stopped(const StopFlag* flag) {
    return flag && flag->load(std::memory_order_relaxed) != 0;
}

}  // namespace

std::optional<PackageAhead> LearnPackageAhead(uint64_t length, const RangeFetch& fetch,
                                              const ConsoleSink& console) {
    using namespace seven_zip;
    PackageAhead package;
    package.length = length;
    if (length < kSignatureHeaderSize)
        return std::nullopt;
    const std::optional<std::string> start = fetch(0, kSignatureHeaderSize);
    if (!start || start->size() != kSignatureHeaderSize ||
        std::memcmp(start->data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    const uint64_t offset = LittleEndian64(*start, 12);
    const uint64_t size = LittleEndian64(*start, 20);
    const uint64_t room = length - kSignatureHeaderSize;
    if (size == 0 || size > kMaxHeaderBytes || offset > room || size > room - offset)
        return std::nullopt;
    const std::optional<std::string> header = fetch(kSignatureHeaderSize + offset, size);
    if (!header || header->size() != size)
        return std::nullopt;
    package.known.emplace_back(0, *start);
    package.known.emplace_back(kSignatureHeaderSize + offset, *header);

    const ArchiveBytesReader readAt = [&](uint64_t at, uint8_t* out, size_t count) {
        if (at > room || count > room - at)
            return false;
        const std::optional<std::string> got = fetch(kSignatureHeaderSize + at, count);
        if (!got || got->size() != count)
            return false;
        std::memcpy(out, got->data(), count);
        package.known.emplace_back(kSignatureHeaderSize + at, *got);
        return true;
    };
    const std::optional<std::vector<uint8_t>> plain =
        PlainEndHeader(std::vector<uint8_t>(header->begin(), header->end()), readAt);
    if (!plain)
        return std::nullopt;
    std::optional<BlockLayout> layout = ParseBlockLayout(plain->data(), plain->size());
    // One block gains nothing from being decoded early: it is ready only with the last byte.
    if (!layout || layout->blocks.size() < 2)
        return std::nullopt;
    for (const ArchiveBlock& block : layout->blocks) {
        if (block.packedEnd > kSignatureHeaderSize + offset)
            return std::nullopt;  // data claimed to lie in or past the end header
    }
    package.layout = std::move(*layout);
    std::sort(package.known.begin(), package.known.end());

    // The items, read from the headers alone: a reader that would need any other byte fails.
    GrowingArchive headersOnly{-1, length, package.known};
    ArchiveReader reader;
    if (!reader.ready() || !reader.Open(headersOnly) ||
        SurveyOpenArchive(reader, package.total, package.items, console) != kExtractOk)
        return std::nullopt;
    if (package.layout.itemCount != package.items.size() || !PathsAreDistinct(package.items))
        return std::nullopt;
    return package;
}

struct StagedUnpack::Source {
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
    GrowingArchive archive;
    const PresentRanges* present = nullptr;  // the record of the download's ranges, if any

    // Whether the file holds every byte of [first, end) now: by the record of present ranges
    // when it describes this file, else by the file's length (it grows from the front).
    bool Holds(uint64_t first, uint64_t end) const {
        if (present && present->Describes(device, inode))
            return present->Holds(device, inode, first, end);
        struct stat st {};
        return ::fstat(fd.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= end;
    }
};

StagedUnpack::StagedUnpack(PackageAhead package, std::string partialPath, std::string packagePath,
                           std::string stagingFolder, unsigned threads, ISevenZipCallback* progress,
                           ConsoleSink console, BlockChecking checking,
                           std::shared_ptr<const PresentRanges> present)
    : package_(std::move(package)),
      partialPath_(std::move(partialPath)),
      packagePath_(std::move(packagePath)),
      stagingFolder_(std::move(stagingFolder)),
      progress_(progress),
      console_(std::move(console)),
      stagedBytes_(package_.layout.blocks.size()),
      checking_(std::move(checking)),
      present_(std::move(present)) {
    Discard();
    if (progress_)
        progress_->SetTotal(package_.total);
    StartThreads(std::max(1u, threads));
}

void StagedUnpack::StartThreads(unsigned decoders) {
    if (checking_.check && !checker_.joinable())
        checker_ = std::thread([this] { RunChecker(); });
    for (size_t t = threads_.size(); t < decoders; ++t)
        threads_.emplace_back([this] { RunWorker(); });
}

StagedUnpack::~StagedUnpack() {
    Stop();
}

void StagedUnpack::Stop() {
    stopping_.store(1);
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
    threads_.clear();
    if (checker_.joinable())
        checker_.join();
}

void StagedUnpack::WaitForChecks() {
    if (!checking_.check)
        return;
    std::unique_lock guard(lock_);
    while (!Stopped(&stopping_)) {
        // Only the blocks the file holds: a shorter file never gets the others.
        const std::shared_ptr<Source> source = CurrentSource(guard);
        const auto& blocks = package_.layout.blocks;
        bool pending = false;
        for (size_t b = 0; b < blocks.size() && !pending; ++b)
            pending = !checked_.count(b) && !wrong_.count(b) && source &&
                      source->Holds(blocks[b].packedStart, blocks[b].packedEnd);
        if (!pending)
            return;
        changed_.wait_for(guard, kPollInterval);
    }
}

size_t StagedUnpack::stagedBlocks() const {
    std::lock_guard guard(lock_);
    return staged_.size();
}

void StagedUnpack::Discard() {
    std::error_code ignored;
    std::filesystem::remove_all(stagingFolder_, ignored);
}

// The file the package is written to now (the partial file, or the package once complete). A
// file other than the one read so far means new bytes: what was staged from the old one no longer
// counts.
std::shared_ptr<StagedUnpack::Source> StagedUnpack::CurrentSource(std::unique_lock<std::mutex>&) {
    struct stat st {};
    const std::string* path = &partialPath_;
    if (::stat(path->c_str(), &st) != 0) {
        path = &packagePath_;
        if (::stat(path->c_str(), &st) != 0)
            return source_;
    }
    if (source_ && source_->device == st.st_dev && source_->inode == st.st_ino)
        return source_;
    auto source = std::make_shared<Source>();
    source->fd = UniqueFd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (!source->fd.valid() || ::fstat(source->fd.get(), &st) != 0)
        return source_;
    source->device = st.st_dev;
    source->inode = st.st_ino;
    source->archive = {source->fd.get(), package_.length, package_.known};
    source->present = present_.get();
    source_ = std::move(source);
    staged_.clear();
    checked_.clear();
    wrong_.clear();
    return source_;
}

void StagedUnpack::RunWorker() {
    std::set<size_t> failedFrom;  // blocks that failed from the current source, not retried
    std::shared_ptr<Source> failedSource;
    bool wasFinishing = false;
    std::unique_lock guard(lock_);
    for (;;) {
        const bool finishing = finishing_;
        if (finishing && !wasFinishing) {
            // Once the package has verified, a block that failed from incomplete knowledge of the
            // file is tried once more; a second failure fails the finish.
            wasFinishing = true;
            failedFrom.clear();
        }
        const std::shared_ptr<Source> source = CurrentSource(guard);
        // A block that failed its check is never decoded, so the package cannot be finished.
        if (finishing && !wrong_.empty())
            failed_ = true;
        if (Stopped(&stopping_) || (finishing && (failed_ || Stopped(finishStop_.load()))))
            return;
        if (source != failedSource)
            failedFrom.clear();
        const auto& blocks = package_.layout.blocks;
        size_t chosen = blocks.size();
        bool pending = false;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (staged_.count(b))
                continue;
            pending = true;
            if (!decoding_.count(b) && !failedFrom.count(b) && source &&
                source->Holds(blocks[b].packedStart, blocks[b].packedEnd) &&
                (!checking_.check || checked_.count(b))) {
                chosen = b;
                break;
            }
        }
        if (finishing && !pending)
            return;
        if (chosen == blocks.size()) {
            changed_.wait_for(guard, kPollInterval);
            continue;
        }
        decoding_.insert(chosen);
        guard.unlock();
        const bool decoded = DecodeBlock(chosen, source);
        guard.lock();
        decoding_.erase(chosen);
        if (decoded && source == source_) {
            staged_.insert(chosen);
        } else if (!decoded && !Stopped(&stopping_) && !Stopped(finishStop_.load())) {
            if (finishing)
                failed_ = true;
            failedFrom.insert(chosen);
            failedSource = source;
        }
        changed_.notify_all();
    }
}

// Checks each block of the current file as soon as its bytes are on disk, in the order they
// arrive, so a wrong block is known before anything waits for it.
void StagedUnpack::RunChecker() {
    std::unique_lock guard(lock_);
    for (;;) {
        const bool finishing = finishing_;
        if (Stopped(&stopping_) || (finishing && (failed_ || Stopped(finishStop_.load()))))
            return;
        const std::shared_ptr<Source> source = CurrentSource(guard);
        const auto& blocks = package_.layout.blocks;
        size_t chosen = blocks.size();
        bool pending = false;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (checked_.count(b) || wrong_.count(b))
                continue;
            pending = true;
            if (source && source->Holds(blocks[b].packedStart, blocks[b].packedEnd)) {
                chosen = b;
                break;
            }
        }
        if (!pending && finishing)
            return;
        if (chosen == blocks.size()) {
            changed_.wait_for(guard, kPollInterval);
            continue;
        }
        guard.unlock();
        const bool good = checking_.check(chosen, source->fd.get());
        if (!good && checking_.wrong && !Stopped(&stopping_))
            checking_.wrong(chosen);
        guard.lock();
        if (source != source_)
            continue;
        if (good) {
            checked_.insert(chosen);
        } else {
            wrong_.insert(chosen);
            if (finishing)
                failed_ = true;
        }
        changed_.notify_all();
    }
}

bool StagedUnpack::DecodeBlock(size_t block, const std::shared_ptr<Source>& source) {
    CQn7zEctractCallback callback(nullptr, console_);
    if (!callback.Init(stagingFolder_))
        return false;
    BlockItemsJob job;
    job.block = &package_.layout.blocks[block];
    job.items = &package_.items;
    job.archiveFd = source->fd.get();
    job.openReader = [&source](ArchiveReader& reader) { return reader.Open(source->archive); };
    job.callback = &callback;
    job.stopping = [this] {
        return Stopped(&stopping_) || Stopped(finishStop_.load(std::memory_order_relaxed));
    };
    job.written = [this](uint64_t bytes) { Report(bytes); };
    // A block that fails is decoded again later, or the package is unpacked as before: its
    // reason is not the player's business here.
    job.reportErrors = false;
    return WriteBlockItems(job) == BlockItemsResult::Ok;
}

void StagedUnpack::Report(uint64_t bytes) {
    std::lock_guard guard(progressLock_);
    // Forward only, and the whole total only once everything is in place.
    const uint64_t ceiling = package_.total > 0 ? package_.total - 1 : 0;
    const uint64_t next = std::min(ceiling, reported_ + bytes);
    if (next > reported_) {
        reported_ = next;
        if (progress_)
            progress_->SetCompleted(&reported_);
    }
}

bool StagedUnpack::IsFetchedPackage() {
    std::unique_lock guard(lock_);
    const std::shared_ptr<Source> source = CurrentSource(guard);
    struct stat st {};
    if (!source || ::fstat(source->fd.get(), &st) != 0 ||
        static_cast<uint64_t>(st.st_size) != package_.length)
        return false;
    // The headers fetched ahead must be the verified package's own.
    for (const auto& [offset, bytes] : package_.known) {
        std::string onDisk(bytes.size(), '\0');
        if (::pread(source->fd.get(), onDisk.data(), onDisk.size(), static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(onDisk.size()) ||
            onDisk != bytes)
            return false;
    }
    return true;
}

int StagedUnpack::Finish(const std::string& outputFolder, const StopFlag* stop) {
    finishStop_.store(stop);
    if (threads_.empty())
        stopping_.store(0);  // stopped earlier (a pause): decoding starts again here
    if (!IsFetchedPackage()) {
        Stop();
        return kExtractFailed;
    }
    // The threads that decoded during the download go on with the block they have (its bytes are
    // the verified file's own) and the rest; more join them, up to one per core.
    {
        std::lock_guard guard(lock_);
        finishing_ = true;
    }
    changed_.notify_all();
    StartThreads(std::max(1u, BlockDecodingThreads(package_.layout, 0)));
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    if (checker_.joinable())
        checker_.join();
    {
        std::lock_guard guard(lock_);
        if (failed_ || staged_.size() != package_.layout.blocks.size())
            return kExtractFailed;
    }
    if (Stopped(stop))
        return kExtractFailed;
    return Commit(outputFolder);
}

int StagedUnpack::Commit(const std::string& outputFolder) {
    // The folders and empty files, which no block holds, first: as an extraction writes them.
    std::vector<bool> inBlock(package_.items.size());
    for (const ArchiveBlock& block : package_.layout.blocks) {
        for (size_t index : block.items)
            inBlock[index] = true;
    }
    CQn7zEctractCallback callback(nullptr, console_);
    if (!callback.Init(outputFolder))
        return kExtractFailed;
    for (size_t i = 0; i < inBlock.size(); ++i) {
        if (inBlock[i])
            continue;
        if (callback.GetStream(package_.items[i], AskMode::Extract) != kStatusOk)
            return kExtractFailed;
        callback.PrepareOperation(AskMode::Extract);
        if (callback.SetOperationResult(OperationResult::Ok) != kStatusOk)
            return kExtractFailed;
    }
    // Then every staged file to its place: a rename below two folders of one drive, each step
    // through the folders' descriptors, never through a link.
    OutputFolder staging, output;
    if (!staging.Open(stagingFolder_) || !output.Open(outputFolder))
        return kExtractFailed;
    for (const ArchiveBlock& block : package_.layout.blocks) {
        for (size_t index : block.items) {
            const auto parts = SplitItemPath(package_.items[index].path);
            if (!parts || parts->empty())
                return kExtractFailed;
            const std::vector<std::string> folders(parts->begin(), parts->end() - 1);
            const UniqueFd from = staging.OpenSubfolder(folders);
            const UniqueFd to = output.OpenSubfolder(folders);
            struct stat existing {};
            if (!from.valid() || !to.valid() ||
                (::fstatat(to.get(), parts->back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(existing.st_mode)) ||
                ::renameat(from.get(), parts->back().c_str(), to.get(), parts->back().c_str()) != 0)
                return kExtractFailed;
        }
    }
    Discard();
    if (progress_) {
        std::lock_guard guard(progressLock_);
        reported_ = package_.total;
        progress_->SetCompleted(&reported_);
    }
    return kExtractOk;
}

}  // namespace enqx
