// What the controller and its runs share: the values the window shows, the order of the runs, the
// mirror of each run, the release, the digests of downloaded files and the files found complete.
// Each member keeps its own lock or is atomic; the struct adds none.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "down/rate_limit.h"
#include "installer/controller_values.h"
#include "installer/download_requests.h"
#include "installer/mirror_selection.h"
#include "installer/pipeline_runs.h"
#include "verify/content_hash.h"
#include "verify/release_check_list.h"

namespace enqx {

// The check list of the release, replaced whole by the first fetch that succeeds, and the mirror it
// came from. One lock.
class ReleaseHolder {
  public:
    std::shared_ptr<const ReleaseCheckList> Get() const {
        std::lock_guard guard(lock_);
        return release_;
    }
    std::u16string listMirror() const {
        std::lock_guard guard(lock_);
        return listMirror_;
    }
    void Set(ReleaseCheckList release, std::u16string listMirror) {
        std::lock_guard guard(lock_);
        release_ = std::make_shared<const ReleaseCheckList>(std::move(release));
        listMirror_ = std::move(listMirror);
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<const ReleaseCheckList> release_ = std::make_shared<ReleaseCheckList>();
    std::u16string listMirror_;
};

struct RunShared {
    // Shared with the report threads too.
    const std::shared_ptr<ControllerValues> values = std::make_shared<ControllerValues>();
    PipelineRuns runs;
    MirrorSelection mirrors;
    ReleaseHolder release;
    // The digests of downloaded files, taken by every run's engine as the bytes arrive, so that
    // verification does not read a file again.
    const std::shared_ptr<ContentNotes> contentNotes = std::make_shared<ContentNotes>();
    // The files found complete before their download, for the progress display.
    KeptSizes keptSizes{};
    SharedValue<KeptOtherFiles> keptOthers;
    // An extraction is under way (of this or an earlier run).
    std::atomic<bool> extracting{false};
    // A file fetched from several mirrors at once failed its verification: from then on each file
    // comes from its run's mirror alone.
    std::atomic<bool> oneMirrorPerFile{false};
    // What the package unpacks to, as its extraction last announced; 0 before.
    std::atomic<uint64_t> unpackedBytes{0};
};

}  // namespace enqx
