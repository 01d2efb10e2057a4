// The run that installs from the mirrors: its package worker learns the release (the version, the
// check list and its signed manifest), starts the data worker, downloads the package while
// unpacking it, verifies and extracts it; the data worker downloads and verifies the data files.
// It owns its engine, so a stop reaches its own transfers only, and it reports every outcome to
// its listener. The release stage is in release_stage.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "down/engine.h"
#include "installer/run.h"
#include "installer/run_shared.h"
#include "installer/segment_sources.h"
#include "installer/stage_deadline.h"
#include "verify/release_file.h"

namespace enqx {

class ISevenZipCallback;
class PackageOverlap;

// Device and inode of files by name, to tell a file replaced since from the one seen before.
using FileIdentities = std::map<std::string, std::pair<uint64_t, uint64_t>>;
FileIdentities DataFileIdentities(const ReleaseCheckList& release, const std::string& folder);

class PipelineRun : public Run, public std::enable_shared_from_this<PipelineRun> {
  public:
    explicit PipelineRun(const RunSetup& setup);

    bool Start() override;
    void Stop() override;

  private:
    class WorkerCount;

    // The workers.
    void RunPackageWorker();
    void RunDataWorker();
    bool ChooseMirror();
    // The unpacking beside the package download (inactive when it cannot be had).
    std::unique_ptr<PackageOverlap> StartOverlap(const ReleaseCheckList& release,
                                                 ISevenZipCallback* progress);
    // Extracts the verified package at `packagePath`; the finish or the failure is reported.
    void ExtractPackage(const ReleaseCheckList& release, const std::string& packagePath,
                        PackageOverlap& overlap, ISevenZipCallback& progress);
    // After a failed extraction: the player's words for an item of the package whose place in
    // the install folder is taken (a file where the package has a folder); empty when none is.
    std::u16string BlockedItemProblem(const std::string& installFolder,
                                      const std::string& packagePath) const;
    // A part of the package (a block, or a header fetched ahead) was not the signed one: nothing
    // of it was decoded; the package is cut back to `offset` and the run fails to the next mirror.
    void FailWrongPackagePart(uint64_t offset, PackageOverlap& overlap);
    bool VerifyDataFiles(const std::string& k5Path, const std::string& dataPath);
    // A listed file failed its check: recorded and deleted, and the run fails (on the next mirror
    // after its second failure on the same one, or at once when the release's signature does not
    // vouch for it). `keptIndex` is its kept size, or -1.
    // "1", "2" or "3": the mirror this run downloads from, which a failure of its files names.
    std::string ServingMirror() const;
    void FailVerification(const std::string& name, const std::string& path, int keptIndex,
                          const char* firstRecord, const char* secondRecord,
                          ReleaseFileVerdict verdict);
    // After an extraction: a listed data file that the extraction replaced and that fails its
    // hash fails as a verification (deleted, downloaded again); false then.
    bool CheckDataFilesAfterExtraction(const ReleaseCheckList& release,
                                       const FileIdentities& before);
    void Fail(RunFailure failure);

    // The release stage (release_stage.cpp): the version, then the check list when it is not
    // known yet or must be fetched again. `why` tells why it failed.
    bool PrepareRelease(ReleaseMissing& why);
    bool FetchVersion(const StageDeadline& stage, ReleaseMissing& why);
    // The version mirror `mirror` (0 to 2) tells within `share`; empty when it tells none.
    std::string MirrorVersion(size_t mirror, const StageDeadline& share);
    StageDeadline MirrorShare(const StageDeadline& stage, size_t mirrorsLeft);
    enum class Signing {
        Signed,     // a manifest of the publisher's key signs the list; attached
        NotSigned,  // none does
        Older,      // one does, but of an older release than the install folder remembers
    };
    // Fetches the mirror's second manifest, or else its first, and, when the publisher's key
    // signed it and it signs the check list just fetched, attaches it to `fetched`, unless the
    // install folder remembers a newer release (a first manifest names none, so it is then
    // refused) and the player did not ask for a reinstall.
    Signing AttachSignedManifest(const std::u16string& base, const std::u16string& version,
                                 ReleaseCheckList& fetched);

    // The install folder with its trailing "/".
    std::string InstallFolderPath() const;
    std::shared_ptr<const ReleaseCheckList> Release() const { return shared_.release.Get(); }
    ControllerValues& values() const { return *shared_.values; }

    const InstallerDeps& deps_;
    RunShared& shared_;
    RunServices& services_;
    RunListener& listener_;
    ThreadSet& threads_;
    MessageReceiver* const ui_;
    const bool nextMirror_;
    const std::u16string downloadFolder_;
    // The other mirrors and the package's layout, for the files fetched over several connections;
    // before the engine, which asks it.
    SegmentSources segmentSources_;
    // This run's downloads only.
    const std::unique_ptr<Engine> engine_;
    std::u16string serverUrl_;  // the mirror's base URL, set once the package worker has one
    std::atomic<int> workers_{0};
};

}  // namespace enqx
