#include "installer/package_overlap.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "down/curl_requests.h"
#include "extract/block_extraction.h"
#include "extract/extract_archive.h"

namespace enqx {

PackageOverlap::PackageOverlap(const Engine& engine, const std::string& packageUrl,
                               uint64_t packageSize, const std::string& downloadFolder,
                               ISevenZipCallback* progress, const StopFlag* stop) {
    const std::string staging = downloadFolder + "/staging";
    const RangeFetch fetch = [&](uint64_t offset, uint64_t size) -> std::optional<std::string> {
        std::string bytes;
        if (CurlGetRange(engine, packageUrl, offset, size, bytes, stop) != 1)
            return std::nullopt;
        return bytes;
    };
    std::optional<PackageAhead> ahead = LearnPackageAhead(packageSize, fetch);
    if (!ahead) {
        // What an earlier run staged is of no use now.
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return;
    }
    // The download keeps one core busy (TLS, the writes, the hash); the others decode.
    const unsigned spare = std::max(1u, std::thread::hardware_concurrency()) - 1;
    const unsigned threads = std::max(1u, BlockDecodingThreads(ahead->layout, std::max(1u, spare)));
    unpack_ =
        std::make_unique<StagedUnpack>(std::move(*ahead), downloadFolder + "/enqx.7z.rj!",
                                       downloadFolder + "/enqx.7z", staging, threads, progress);
}

PackageOverlap::~PackageOverlap() {
    Stop();
}

int PackageOverlap::Finish(const std::string& outputFolder, const StopFlag* stop) {
    return unpack_ ? unpack_->Finish(outputFolder, stop) : kExtractFailed;
}

void PackageOverlap::Discard() {
    if (unpack_) {
        unpack_->Stop();
        unpack_->Discard();
    }
}

void PackageOverlap::Stop() {
    if (unpack_)
        unpack_->Stop();
}

}  // namespace enqx
