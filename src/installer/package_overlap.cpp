#include "installer/package_overlap.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "down/curl_requests.h"
#include "extract/block_extraction.h"
#include "extract/extract_archive.h"
#include "platform/files.h"

namespace enqx {

PackageOverlap::PackageOverlap(const Engine& engine, const std::string& packageUrl,
                               uint64_t packageSize, const std::string& downloadFolder,
                               ISevenZipCallback* progress, const StopFlag* stop,
                               uint64_t maxUnpackRatio) {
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
    if (!packageUrl.empty())
        ahead = LearnPackageAhead(packageSize, fetch, engine.console());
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
    const StagingVerdict verdict =
        JudgeStaging(ahead->total, packageSize, maxUnpackRatio, FreeSpaceBytes(downloadFolder));
    if (verdict != StagingVerdict::Allowed) {
        WriteConsole(
            engine.console(), ConsoleStream::Out,
            std::string("package not unpacked ahead: it declares ") + std::to_string(ahead->total) +
                " bytes unpacked, " +
                (verdict == StagingVerdict::Implausible ? "implausible for its size\n"
                                                        : "more than the disk has free\n"));
        return;
    }
    // The download keeps one core busy (TLS, the writes, the hash); the others decode.
    const unsigned spare = std::max(1u, std::thread::hardware_concurrency()) - 1;
    const unsigned threads = std::max(1u, BlockDecodingThreads(ahead->layout, std::max(1u, spare)));
    auto unpack = std::make_unique<StagedUnpack>(std::move(*ahead), downloadFolder + "/enqx.7z.rj!",
                                                 downloadFolder + "/enqx.7z", staging, threads,
                                                 progress, engine.console());
    std::lock_guard guard(lock_);
    unpack_ = std::move(unpack);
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
