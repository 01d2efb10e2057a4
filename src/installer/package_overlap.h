// Unpacking the package while it downloads, for one run of the pipeline: its headers fetched
// ahead from the run's mirror with range requests, its blocks staged on the install drive as
// their bytes arrive (extract/staged_unpack.h), and placed only once the package has verified.
// A package whose parts the release signs is believed only from its signed headers, and each
// block is decoded only once its packed bytes match their signed SHA-256.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "down/engine.h"
#include "extract/seven_zip_callback.h"
#include "extract/staged_unpack.h"
#include "installer/staging_bound.h"
#include "platform/present_ranges.h"
#include "platform/stop_flag.h"
#include "verify/release_manifest.h"

namespace enqx {

class PackageOverlap {
  public:
    // Learns the package of `packageSize` bytes at `packageUrl` ahead on a thread of its own, so
    // the download does not wait for it, and starts the staged unpacking when it can; otherwise (a
    // mirror that ignores ranges, a package of one block, headers that cannot be read) stays
    // inactive and the package is unpacked after its download, as before. The package is written to
    // "<downloadFolder>/enqx.7z.rj!" and then "enqx.7z"; the staging folder is
    // "<downloadFolder>/staging", on the install drive. `progress` (may be null) must outlive this
    // object. The unpacking writes its console lines where the engine writes its own. A package
    // that declares more than the drive has free, or (unless its blocks are signed) more than
    // `maxUnpackRatio` times its size unpacked, is never staged: it is unpacked only once it has
    // verified.
    // With `signedParts`, the package is learnt from its signed headers only, and a part whose
    // bytes are not the signed ones (a header fetched ahead, or a block once on disk) is never
    // decoded: `onWrongPart` is told its offset at once (from another thread) and the staged
    // unpacking goes no further. With `present`, the record of the package's present ranges that
    // a download over several connections keeps, blocks are decoded in any order as they complete.
    // `onDeclared` is told (from the learning thread, before any block is decoded) the unpacked
    // size the package declares, unless that size is implausible.
    PackageOverlap(const Engine& engine, const std::string& packageUrl, uint64_t packageSize,
                   const std::string& downloadFolder, ISevenZipCallback* progress,
                   const StopFlag* stop, uint64_t maxUnpackRatio = kDefaultMaxUnpackRatio,
                   std::optional<PackageParts> signedParts = std::nullopt,
                   std::function<void(uint64_t offset)> onWrongPart = {},
                   std::shared_ptr<const PresentRanges> present = nullptr,
                   std::function<void(uint64_t unpackedBytes)> onDeclared = {});
    ~PackageOverlap();

    // Whether the staged unpacking runs (waits until the package has been learnt ahead).
    bool active();
    // See StagedUnpack::Finish; kExtractFailed when inactive.
    int Finish(const std::string& outputFolder, const StopFlag* stop);
    // Ends the decoding and removes everything staged (a package that failed verification or an
    // unpacking that failed).
    void Discard();
    // Ends the decoding; the staging stays until the next run, which starts it afresh (a pause,
    // the end of the program).
    void Stop();

    // Once the package's download is complete: waits until each of its blocks has been checked
    // against the signature (at once without signed parts or when inactive).
    void WaitForChecks();
    // The offset of the first part found wrong so far, if any.
    std::optional<uint64_t> wrongPartAt() const;
    // Where the package's blocks start, once learnt (empty before, and when it cannot be).
    std::vector<uint64_t> BlockStarts() const;

  private:
    void Learn(const Engine& engine, const std::string& packageUrl, uint64_t packageSize,
               uint64_t maxUnpackRatio, const std::string& downloadFolder,
               ISevenZipCallback* progress, const StopFlag* stop);
    void WaitForLearning();
    void WrongPart(uint64_t offset);

    const std::optional<PackageParts> signedParts_;
    const std::function<void(uint64_t)> onWrongPart_;
    const std::function<void(uint64_t)> onDeclared_;
    const std::shared_ptr<const PresentRanges> present_;
    mutable std::mutex wrongLock_;
    std::optional<uint64_t> wrongAt_;  // guarded by wrongLock_

    StopFlag stopLearning_{0};
    mutable std::mutex lock_;
    std::unique_ptr<StagedUnpack> unpack_;  // guarded by lock_ while the learner runs
    std::vector<uint64_t> blockStarts_;     // guarded by lock_
    std::thread learner_;
};

}  // namespace enqx
