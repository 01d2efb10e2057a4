// What a run's engine asks about the files it fetches over several connections: the same file on
// the other mirrors, and, for the package, where its blocks start and the record of its present
// ranges that the unpacking reads. Filled by the run's package worker as it learns them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "down/segment_settings.h"
#include "platform/present_ranges.h"

namespace enqx {

class SegmentSources {
  public:
    // `oneMirror`: set once a file fetched from several mirrors failed its verification; from then
    // on every file comes from the run's mirror alone (which of them served the wrong bytes is not
    // known, so none but the run's own is asked again).
    explicit SegmentSources(const std::atomic<bool>& oneMirror) : oneMirror_(oneMirror) {}

    // The mirrors' base URLs, the run's own first.
    void SetMirrors(std::vector<std::string> bases);
    // The package's final path, its present-range record and where its blocks start (asked anew
    // each time: the layout is learnt while the download runs).
    void SetPackage(std::string finalPath, std::shared_ptr<PresentRanges> present,
                    std::function<std::vector<uint64_t>()> blockStarts);

    std::vector<std::string> Mirrors(const std::string& url) const;
    std::vector<uint64_t> BlockStarts(const std::string& finalPath) const;
    std::shared_ptr<PresentRanges> Present(const std::string& finalPath) const;

    // The engine hooks that ask this object; it must outlive the engine.
    void Hook(SegmentSettings& settings);

  private:
    const std::atomic<bool>& oneMirror_;
    mutable std::mutex lock_;
    std::vector<std::string> bases_;                 // guarded by lock_
    std::string packagePath_;                        // guarded by lock_
    std::shared_ptr<PresentRanges> present_;         // guarded by lock_
    std::function<std::vector<uint64_t>()> starts_;  // guarded by lock_
};

}  // namespace enqx
