#include "installer/package_overlap.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "down/curl_requests.h"
#include "extract/block_extraction.h"
#include "extract/extract_archive.h"
#include "installer/signed_package.h"
#include "platform/files.h"

namespace enqx {

PackageOverlap::PackageOverlap(const Engine& engine, const std::string& packageUrl,
                               uint64_t packageSize, const std::string& downloadFolder,
                               ISevenZipCallback* progress, const StopFlag* stop,
                               uint64_t maxUnpackRatio, std::optional<PackageParts> signedParts,
                               std::function<void(uint64_t offset)> onWrongPart,
                               std::shared_ptr<const PresentRanges> present,
                               std::function<void(uint64_t unpackedBytes)> onDeclared)
    : signedParts_(std::move(signedParts)),
      onWrongPart_(std::move(onWrongPart)),
      onDeclared_(std::move(onDeclared)),
      present_(std::move(present)) {
    learner_ = std::thread([=, this, &engine] {
        Learn(engine, packageUrl, packageSize, maxUnpackRatio, downloadFolder, progress, stop);
    });
}

void PackageOverlap::Learn(const Engine& engine, const std::string& packageUrl,
                           uint64_t packageSize, uint64_t maxUnpackRatio,
                           const std::string& downloadFolder, ISevenZipCallback* progress,
                           const StopFlag* stop) {
    const std::string staging = downloadFolder + "/staging";
    const RangeFetch fetch = [&](uint64_t offset, uint64_t size) -> std::optional<std::string> {
        std::string bytes;
        if (stopLearning_.load() != 0 || (stop && stop->load() != 0) ||
            CurlGetRange(engine, packageUrl, offset, size, bytes, &stopLearning_) != 1)
            return std::nullopt;
        return bytes;
    };
    std::optional<PackageAhead> ahead;
    BlockChecking checking;
    if (!packageUrl.empty() && signedParts_) {
        // Only the signed headers are believed about the package's sizes and names.
        const SignedHeaders headers = FetchSignedHeaders(*signedParts_, fetch);
        if (headers.wrongAt)
            WrongPart(*headers.wrongAt);
        if (headers.fetch)
            ahead = LearnPackageAhead(packageSize, headers.fetch, engine.console());
        std::optional<BlockCheck> check;
        if (ahead && (check = SignedBlockCheck(ahead->layout, *signedParts_))) {
            checking.check = std::move(*check);
            std::vector<uint64_t> starts;
            for (const ArchiveBlock& block : ahead->layout.blocks)
                starts.push_back(block.packedStart);
            checking.wrong = [this, starts = std::move(starts)](size_t block) {
                WrongPart(starts[block]);
            };
        } else {
            ahead.reset();  // blocks the signature does not name are unpacked after it, whole
        }
    } else if (!packageUrl.empty()) {
        ahead = LearnPackageAhead(packageSize, fetch, engine.console());
    }
    if (ahead) {
        // The download cuts its ranges where blocks start, once it knows.
        std::vector<uint64_t> starts;
        for (const ArchiveBlock& block : ahead->layout.blocks)
            starts.push_back(block.packedStart);
        std::sort(starts.begin(), starts.end());
        std::lock_guard guard(lock_);
        blockStarts_ = std::move(starts);
    }
    if (!ahead || stopLearning_.load() != 0) {
        // What an earlier run staged is of no use now.
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return;
    }
    // What an earlier run staged goes before the free space is judged: it never counts against
    // this package.
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    // The end header is the mirror's word until the package verifies: a declared size that is
    // absurd for the packed size, or larger than the drive has free, is never decoded ahead.
    // The rest of the package lands on the same drive before the staged files are moved. A
    // partial file written over several connections has its whole length at once, with holes:
    // what it holds is what the drive has given it.
    std::optional<uint64_t> free = FreeSpaceBytes(downloadFolder);
    const uint64_t held = FileBytesHeld(downloadFolder + "/enqx.7z.rj!").value_or(0);
    if (free)
        *free -= std::min(*free, packageSize - std::min(packageSize, held));
    // Sizes from a signed end header are the publisher's, whatever the ratio: only the space
    // bounds them.
    const uint64_t ratio = checking.check ? std::numeric_limits<uint64_t>::max() : maxUnpackRatio;
    const StagingVerdict verdict = JudgeStaging(ahead->total, packageSize, ratio, free);
    if (verdict != StagingVerdict::Implausible && onDeclared_)
        onDeclared_(ahead->total);
    if (verdict != StagingVerdict::Allowed) {
        WriteConsole(
            engine.console(), ConsoleStream::Out,
            std::string("package not unpacked ahead: it declares ") + std::to_string(ahead->total) +
                " bytes unpacked, " +
                (verdict == StagingVerdict::Implausible ? "implausible for its size\n"
                                                        : "more than the disk has free\n"));
        return;
    }
    // Every core decodes: the download itself needs little of one (the bytes come over the
    // network and the hashes are cheap), and a download over several connections completes
    // blocks faster than one core alone can decode them.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::max(1u, BlockDecodingThreads(ahead->layout, cores));
    auto unpack = std::make_unique<StagedUnpack>(
        std::move(*ahead), downloadFolder + "/enqx.7z.rj!", downloadFolder + "/enqx.7z", staging,
        threads, progress, engine.console(), std::move(checking), present_);
    std::lock_guard guard(lock_);
    unpack_ = std::move(unpack);
}

void PackageOverlap::WaitForChecks() {
    WaitForLearning();
    if (unpack_)
        unpack_->WaitForChecks();
}

void PackageOverlap::WrongPart(uint64_t offset) {
    {
        std::lock_guard guard(wrongLock_);
        if (wrongAt_ && *wrongAt_ <= offset)
            return;
        wrongAt_ = offset;
    }
    if (onWrongPart_)
        onWrongPart_(offset);
}

std::vector<uint64_t> PackageOverlap::BlockStarts() const {
    std::lock_guard guard(lock_);
    return blockStarts_;
}

std::optional<uint64_t> PackageOverlap::wrongPartAt() const {
    std::lock_guard guard(wrongLock_);
    return wrongAt_;
}

void PackageOverlap::WaitForLearning() {
    if (learner_.joinable())
        learner_.join();
}

PackageOverlap::~PackageOverlap() {
    Stop();
}

bool PackageOverlap::active() {
    WaitForLearning();
    return unpack_ != nullptr;
}

int PackageOverlap::Finish(const std::string& outputFolder, const StopFlag* stop) {
    WaitForLearning();
    return unpack_ ? unpack_->Finish(outputFolder, stop) : kExtractFailed;
}

void PackageOverlap::Discard() {
    Stop();
    if (unpack_)
        unpack_->Discard();
}

void PackageOverlap::Stop() {
    stopLearning_.store(1);
    WaitForLearning();
    if (unpack_)
        unpack_->Stop();
}

}  // namespace enqx
