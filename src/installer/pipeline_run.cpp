// The package and data workers of a run: the downloads, the verification and the extraction.
#include "installer/pipeline_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "config/text_format.h"
#include "down/curl_segmented.h"
#include "extract/blocked_item.h"
#include "extract/decompress_progress.h"
#include "extract/extract_archive.h"
#include "extract/forward_progress.h"
#include "installer/error_types.h"
#include "installer/fetch_check_list.h"
#include "installer/folder_guard.h"
#include "installer/installer_deps.h"
#include "installer/mirror_choice.h"
#include "installer/package_overlap.h"
#include "installer/thread_set.h"
#include "platform/fd_io.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

// How often a stopped run's engine is stopped again while its workers are still running.
constexpr auto kStopRepeat = std::chrono::milliseconds(50);

// The mark of an extracted package: its listed hash and size, in the install folder's temporary
// download folder, where the package itself was.
std::string ExtractedMarkPath(const std::string& folder) {
    return folder + "tmp_download/enqx.7z.extracted";
}

std::string ExtractedMarkText(const ReleaseCheckList& release) {
    char text[64];
    std::snprintf(text, sizeof text, "%08X %lld\n", FindCheckListHash(release.CheckList, "enqx.7z"),
                  static_cast<long long>(FindCheckListSize(release.CheckList, "enqx.7z")));
    return text;
}

void MarkExtracted(const ReleaseCheckList& release, const std::string& folder) {
    WriteFileAtomically(ExtractedMarkPath(folder), ExtractedMarkText(release));
}

bool IsMarkedExtracted(const ReleaseCheckList& release, const std::string& folder) {
    const UniqueFd fd(::open(ExtractedMarkPath(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return false;
    char text[64] = {};
    const ssize_t got = ::read(fd.get(), text, sizeof text - 1);
    return got > 0 && ExtractedMarkText(release) == std::string(text, static_cast<size_t>(got));
}

// Why an extraction into `folder` could not write, when the reason is on this machine: the
// folder cannot be written to, or its disk has less room left than the package unpacks to
// (`unpackedSize`, or the package's own size while that is not known). Nothing when neither holds.
// Cuts the file at `path` (never through a link) to at most `size` bytes.
bool TruncateOwnFile(const std::string& path, uint64_t size) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return static_cast<uint64_t>(st.st_size) <= size ||
           ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0;
}

std::optional<LanguageKey> LocalExtractionProblem(const std::string& folder,
                                                  uint64_t unpackedSize) {
    const std::string probe = folder + ".enqx-probe-" + std::to_string(CurrentProcessId());
    UniqueFd fd(OpenOwnFileForWriting(probe, O_TRUNC, 0600));
    int error = fd.valid() ? 0 : errno;
    if (fd.valid()) {
        static const char kBlock[64 * 1024] = {};
        if (!WriteFully(fd.get(), kBlock, sizeof kBlock) || ::fsync(fd.get()) != 0)
            error = errno;
        fd.Reset();
        ::unlink(probe.c_str());
    }
    const std::optional<uint64_t> free = FreeSpaceBytes(folder);
    if (error == 0 && free && *free < unpackedSize)
        error = ENOSPC;
    if (error == 0)
        return std::nullopt;
    return error == ENOSPC || error == EDQUOT ? LanguageKey::unpackNoRoom
                                              : LanguageKey::unpackNotWritable;
}

}  // namespace

// Device and inode of each listed data file present in `folder` (links not followed).
FileIdentities DataFileIdentities(const ReleaseCheckList& release, const std::string& folder) {
    FileIdentities identities;
    for (const std::u16string& serverPath : release.DataPaths) {
        const std::string name = LocalFileName(serverPath);
        struct stat st {};
        if (::lstat((folder + name).c_str(), &st) == 0)
            identities[name] = {st.st_dev, st.st_ino};
    }
    return identities;
}

// Counts a worker of the run for as long as it lives; the last one to end ends the run.
class PipelineRun::WorkerCount {
  public:
    explicit WorkerCount(PipelineRun& run) : run_(run) {}
    ~WorkerCount() {
        if (run_.workers_.fetch_sub(1) == 1)
            run_.listener_.Ended(run_);
    }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;

  private:
    PipelineRun& run_;
};

namespace {

EngineHooks RunEngineHooks(const RunSetup& setup, SegmentSources& segments) {
    EngineHooks hooks = setup.deps.engineHooks;
    hooks.rateLimit = setup.rateLimit;
    // Large files over several connections and the mirrors that answer.
    hooks.segments.maxConnections = setup.deps.connectionsPerFile;
    segments.Hook(hooks.segments);
    // No mirror can make a file larger than the check list says (or the list larger than its
    // bound): a longer announcement fails that mirror's transfer before anything is written.
    hooks.sizeLimit =
        [&release = setup.shared.release](const std::string& name) -> std::optional<int64_t> {
        return ReleaseFileSizeLimit(*release.Get(), name);
    };
    // The check-list hash (and, checking signed releases, the SHA-256) as the bytes arrive.
    if (!hooks.contentSinks)
        hooks.contentSinks =
            NoteContentDigests(setup.shared.contentNotes, setup.deps.releaseKey.has_value());
    return hooks;
}

}  // namespace

PipelineRun::PipelineRun(const RunSetup& setup)
    : deps_(setup.deps),
      shared_(setup.shared),
      services_(setup.services),
      listener_(setup.listener),
      threads_(setup.threads),
      ui_(setup.ui),
      nextMirror_(setup.nextMirror),
      downloadFolder_(setup.downloadFolder),
      segmentSources_(setup.shared.oneMirrorPerFile),
      engine_(std::make_unique<Engine>(RunEngineHooks(setup, segmentSources_))) {}

bool PipelineRun::Start() {
    workers_.store(1);
    if (threads_.Start([run = shared_from_this()] { run->RunPackageWorker(); }))
        return true;
    workers_.store(0);
    listener_.Ended(*this);
    return false;
}

void PipelineRun::Stop() {
    Run::Stop();
    // The run's engine serves no other run, so its stop reaches exactly this run's tasks. It is
    // repeated until the run's workers are gone, so a task that was about to start is caught too.
    // Workers waiting for the run before them or for the probe's mirror look at their stop now.
    shared_.runs.Wake();
    shared_.mirrors.Wake();
    threads_.Start([this, run = shared_from_this()] {
        shared_.runs.StopUntilEnded(*this, kStopRepeat, [this] { engine_->StopAll(); });
    });
}

void PipelineRun::Fail(RunFailure failure) {
    if (!stopped())
        listener_.Failed(shared_from_this(), std::move(failure));
}

std::string PipelineRun::InstallFolderPath() const {
    return Utf16ToUtf8(values().InstallFolder.Get());
}

// ---- The package worker ----

bool PipelineRun::ChooseMirror() {
    // Waits here, off the user-interface thread, until the probe has found a mirror.
    const std::optional<std::u16string> chosen =
        shared_.mirrors.WaitForChosen([this] { return stopped() || shared_.runs.closed(); });
    if (!chosen || shared_.runs.closed())
        return false;
    serverUrl_ = shared_.mirrors.ForRun(nextMirror_, *chosen, values().ServerConfig);
    values().TempFolder.Set(downloadFolder_);
    // The run's mirror first, then the others in the ring's order.
    std::vector<std::string> bases{Utf16ToUtf8(serverUrl_)};
    for (std::u16string next = NextMirror(values().ServerConfig, serverUrl_);
         next != serverUrl_ && bases.size() < 3; next = NextMirror(values().ServerConfig, next))
        bases.push_back(Utf16ToUtf8(next));
    segmentSources_.SetMirrors(std::move(bases));
    return true;
}

void PipelineRun::RunPackageWorker() {
    const WorkerCount count(*this);
    if (!shared_.runs.WaitForPrevious(*this, std::exchange(previous_, nullptr)))
        return;
    // What ended runs left behind goes before this run writes anything. The walk visits the whole
    // install folder, which may be large: it runs here, never on the window's thread.
    RemoveLeftoverFiles(InstallFolderPath());
    if (!ChooseMirror())
        return;
    ReleaseMissing why = ReleaseMissing::NotListed;
    if (!PrepareRelease(why)) {
        if (!stopped())
            listener_.ReleaseUnknown(shared_from_this(), why);
        return;
    }
    if (stopped())
        return;
    workers_.fetch_add(1);
    if (!threads_.Start([run = shared_from_this()] { run->RunDataWorker(); }))
        workers_.fetch_sub(1);

    StepFlags& steps = values().Steps;
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    // A package this folder has already been extracted from (by this process, or by an earlier
    // one that recorded it) is neither downloaded nor extracted again.
    if (!steps.Test(StepFlag::PackageExtracted) && IsMarkedExtracted(*release, InstallFolderPath()))
        steps.Set(StepFlag::PackageExtracted);
    if (steps.Test(StepFlag::PackageExtracted)) {
        steps.Set(StepFlag::PackageVerified);
        services_.SetExtractionBar(100, 2);
        listener_.PartDone(shared_from_this(), RunPart::Package);
        return;
    }
    // One progress for the unpacking while the package downloads and the one after it.
    CDeCompressProgress windowProgress(ui_);
    ForwardProgress progress(&windowProgress);
    const std::unique_ptr<PackageOverlap> overlap = StartOverlap(*release, &progress);
    std::string packagePath;
    const int32_t result =
        StartPackageDownload(*engine_, *release, Utf16ToUtf8(downloadFolder_),
                             Utf16ToUtf8(serverUrl_), ui_, shared_.keptSizes, packagePath);
    segmentSources_.SetPackage({}, nullptr, {});  // the overlap it names ends with this worker
    // A part that is not the signed one stops the download at once; it is this mirror's. A
    // package downloaded whole meanwhile has its last blocks checked first, so the part found wrong
    // is the first one and what comes before it is kept.
    if (result == 1)
        overlap->WaitForChecks();
    if (const std::optional<uint64_t> wrongAt = overlap->wrongPartAt(); wrongAt && !stopped()) {
        FailWrongPackagePart(*wrongAt, *overlap);
        return;
    }
    if (result == kStoppedResult || stopped())
        return;
    if (result != 1) {
        overlap->Discard();
        services_.RecordError(MirrorCode(values().ServerConfig, serverUrl_), ServingMirror());
        services_.RecordError(error_type::kPackageDownload, ServingMirror());
        steps.Set(StepFlag::PackageVerified, false);
        values().Errors.Set(ErrorFlag::PackageDownloadFailed);
        Fail({true, {}});
        return;
    }

    const ReleaseFileVerdict verdict = VerifyReleaseFile(
        *release, u"enqx.7z", Utf8ToUtf16(packagePath), shared_.contentNotes.get());
    if (verdict != ReleaseFileVerdict::Good) {
        overlap->Discard();
        steps.Set(StepFlag::PackageVerified, false);
        values().Errors.Set(ErrorFlag::VerificationFailed);
        ::unlink(packagePath.c_str());
        shared_.keptSizes[0].store(0);
        shared_.oneMirrorPerFile.store(true);
        services_.FileRemoved("enqx.7z");
        // A package the signature does not vouch for is this mirror's: the next run takes the
        // next mirror at once.
        Fail({verdict == ReleaseFileVerdict::NotAsSigned ||
                  shared_.mirrors.RecordVerificationFailure("enqx.7z", serverUrl_),
              {}});
        services_.RecordError(error_type::kPackageHash, ServingMirror());
        return;
    }
    steps.Set(StepFlag::PackageVerified);
    services_.SetExtractionBar(-1, 2);
    if (steps.Test(StepFlag::PackageExtracted)) {
        overlap->Discard();
        listener_.PartDone(shared_from_this(), RunPart::Package);
        return;
    }
    ExtractPackage(*release, packagePath, *overlap, progress);
}

void PipelineRun::FailWrongPackagePart(uint64_t offset, PackageOverlap& overlap) {
    overlap.Discard();
    // What comes before the wrong part matched its signed digests: it stays, and the next run
    // resumes the package from the wrong part's offset, on the next mirror.
    const std::string folder = Utf16ToUtf8(downloadFolder_);
    const std::string partial = folder + "/enqx.7z.rj!";
    const std::string whole = folder + "/enqx.7z";
    if (!IsSymbolicLink(whole) && !FileExists(partial) && FileExists(whole))
        std::rename(whole.c_str(), partial.c_str());
    std::remove(whole.c_str());
    // Only what is there without a gap from the front stays (several connections leave gaps).
    if (!KeepFrontOnly(*engine_, partial, offset) || !TruncateOwnFile(partial, offset))
        std::remove(partial.c_str());
    shared_.oneMirrorPerFile.store(true);
    shared_.keptSizes[0].store(0);
    values().Steps.Set(StepFlag::PackageVerified, false);
    values().Errors.Set(ErrorFlag::VerificationFailed);
    services_.FileRemoved("enqx.7z");
    Fail({true, {}});
    services_.RecordError(error_type::kPackageHash, ServingMirror());
}

void PipelineRun::ExtractPackage(const ReleaseCheckList& release, const std::string& packagePath,
                                 PackageOverlap& overlap, ISevenZipCallback& progress) {
    // One extraction at a time: a run that finds another one under way leaves the finish to it.
    if (shared_.extracting.exchange(true))
        return;
    StepFlags& steps = values().Steps;
    steps.Set(StepFlag::ExtractionRunning);
    // The package may hold an item named like a data file; what the extraction puts in a data
    // file's place is found by its new identity and checked below.
    const std::string installFolder = InstallFolderPath();
    const FileIdentities dataFilesBefore = DataFileIdentities(release, installFolder);
    int extracted = kExtractError;
    if (overlap.active()) {
        extracted = overlap.Finish(installFolder, &stop_);
        if (extracted != kExtractOk && !stopped()) {
            overlap.Discard();  // unpacked again in order, as without it
            extracted = kExtractError;
        }
    }
    if (extracted != kExtractOk && !stopped()) {
        ExtractOptions options;
        options.stop = &stop_;  // a pause or the end of the program ends it promptly
        options.console = deps_.engineHooks.console;
        extracted = ExtractArchive(installFolder.c_str(), packagePath.c_str(), &progress, options);
    }
    steps.Set(StepFlag::ExtractionRunning, false);
    shared_.extracting.store(false);
    // Stopped, not failed: the verified package stays and the next run extracts it again.
    if (extracted != kExtractOk && stopped())
        return;
    if (extracted == kExtractOk) {
        // Recorded before anything else, so a kill from here on never costs the package again.
        MarkExtracted(release, installFolder);
        // The data files are checked before the package counts as extracted: a finish taken up
        // meanwhile (the data worker's) must never see an extracted package beside a data file
        // the package replaced; a failed check clears the data files' step first.
        const bool dataFilesIntact = CheckDataFilesAfterExtraction(release, dataFilesBefore);
        steps.Set(StepFlag::PackageExtracted);
        steps.Set(StepFlag::PackageVerified);
        if (dataFilesIntact)
            listener_.PartDone(shared_from_this(), RunPart::Package);
        return;
    }
    steps.Set(StepFlag::PackageExtracted, false);
    values().Errors.Set(ErrorFlag::ExtractionFailed);
    // The package matched its hash, so it is the release's own: it stays for the next attempt
    // (a disk that was full or a folder that was read-only never costs its download again), which
    // verifies it again before extracting it.
    steps.Set(StepFlag::PackageVerified, false);
    const uint64_t packageSize = static_cast<uint64_t>(
        std::max<int64_t>(FindCheckListSize(release.CheckList, "enqx.7z"), 0));
    const std::optional<LanguageKey> problem =
        LocalExtractionProblem(installFolder, std::max(shared_.unpackedBytes.load(), packageSize));
    services_.RecordError(error_type::kExtraction);
    Fail({false, problem ? values().Texts.Text(*problem, values().InstallFolder.Get())
                         : BlockedItemProblem(installFolder, packagePath)});
}

std::u16string PipelineRun::BlockedItemProblem(const std::string& installFolder,
                                               const std::string& packagePath) const {
    const std::optional<std::string> blocked = FindBlockedItemOfArchive(installFolder, packagePath);
    if (!blocked)
        return {};
    const std::u16string folder = values().InstallFolder.Get();
    const std::u16string item = Utf8ToUtf16(*blocked);
    return FormatText(values().Texts.Text(LanguageKey::unpackItemBlocked),
                      {TextArg::Text(folder), TextArg::Text(item)});
}

bool PipelineRun::CheckDataFilesAfterExtraction(const ReleaseCheckList& release,
                                                const FileIdentities& before) {
    const std::string folder = InstallFolderPath();
    const FileIdentities after = DataFileIdentities(release, folder);
    for (const auto& [name, identity] : after) {
        const auto earlier = before.find(name);
        if (earlier != before.end() && earlier->second == identity)
            continue;
        // Replaced while the package was extracted: by the package, or by the data worker's
        // download finishing meanwhile, which the check lets pass.
        const ReleaseFileVerdict verdict = VerifyReleaseFile(
            release, Utf8ToUtf16(name), Utf8ToUtf16(folder + name), shared_.contentNotes.get());
        if (verdict == ReleaseFileVerdict::Good)
            continue;
        if (name == "k5.rpk")
            FailVerification(name, folder + name, 1, error_type::kK5Hash,
                             error_type::kK5HashRestarted, verdict);
        else if (name == "data.rpk")
            FailVerification(name, folder + name, 2, error_type::kDataHash,
                             error_type::kDataHashRestarted, verdict);
        else
            FailVerification(name, folder + name, -1, error_type::kOtherFileHash,
                             error_type::kOtherFileHashRestarted, verdict);
        return false;
    }
    return true;
}

std::unique_ptr<PackageOverlap> PipelineRun::StartOverlap(const ReleaseCheckList& release,
                                                          ISevenZipCallback* progress) {
    // Only for a package still to be fetched and unpacked, named once in the check list.
    const int64_t size = FindCheckListSize(release.CheckList, "enqx.7z");
    const std::string folder = Utf16ToUtf8(downloadFolder_);
    const bool wanted = release.PackagePaths.size() == 1 && size > 0 &&
                        !values().Steps.Test(StepFlag::PackageExtracted) &&
                        !FileExists(folder + "/enqx.7z");
    // A release whose second manifest signs the package's parts has each part checked before
    // anything of it is decoded; a wrong one ends the package's download at once.
    std::optional<PackageParts> parts;
    if (release.Manifest && release.Manifest->package)
        parts = release.Manifest->package;
    // The record of the package's present ranges, shared by its download and its unpacking; a
    // partial package that several connections left (with gaps) is described by it from the start.
    auto present = std::make_shared<PresentRanges>();
    if (wanted)
        ClaimLoggedRanges(*engine_, folder + "/enqx.7z.rj!", static_cast<uint64_t>(size), *present);
    auto overlap = std::make_unique<PackageOverlap>(
        *engine_, wanted ? Utf16ToUtf8(serverUrl_ + release.PackagePaths[0]) : std::string(),
        wanted ? static_cast<uint64_t>(size) : 0, folder, progress, &stop_, deps_.maxUnpackRatio,
        std::move(parts), [this](uint64_t) { engine_->Stop(kPackageTaskId); }, present,
        [this](uint64_t unpacked) { listener_.PackageDeclared(shared_from_this(), unpacked); });
    segmentSources_.SetPackage(folder + "/enqx.7z", std::move(present),
                               [overlap = overlap.get()] { return overlap->BlockStarts(); });
    return overlap;
}

// ---- The data worker ----

void PipelineRun::RunDataWorker() {
    const WorkerCount count(*this);
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    std::string k5Path;
    std::string dataPath;
    const int32_t result =
        StartDataDownload(*engine_, *release, InstallFolderPath(), Utf16ToUtf8(serverUrl_), ui_,
                          shared_.keptSizes, shared_.keptOthers, k5Path, dataPath);
    if (result == kDataAlreadyComplete) {
        values().Steps.Set(StepFlag::DataVerified);
        listener_.PartDone(shared_from_this(), RunPart::DataFiles);
        return;
    }
    if (result == kStoppedResult || stopped())
        return;
    if (result == 1) {
        if (VerifyDataFiles(k5Path, dataPath)) {
            values().Steps.Set(StepFlag::DataVerified);
            listener_.PartDone(shared_from_this(), RunPart::DataFiles);
        }
        return;
    }
    services_.RecordError(MirrorCode(values().ServerConfig, serverUrl_), ServingMirror());
    values().Steps.Set(StepFlag::DataVerified, false);
    values().Errors.Set(ErrorFlag::DataDownloadFailed);
    Fail({true, {}});
}

std::string PipelineRun::ServingMirror() const {
    return MirrorNumber(values().ServerConfig, serverUrl_);
}

bool PipelineRun::VerifyDataFiles(const std::string& k5Path, const std::string& dataPath) {
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    ContentNotes* notes = shared_.contentNotes.get();
    ReleaseFileVerdict verdict = VerifyReleaseFile(*release, u"k5.rpk", Utf8ToUtf16(k5Path), notes);
    if (verdict != ReleaseFileVerdict::Good) {
        FailVerification("k5.rpk", k5Path, 1, error_type::kK5Hash, error_type::kK5HashRestarted,
                         verdict);
        return false;
    }
    verdict = VerifyReleaseFile(*release, u"data.rpk", Utf8ToUtf16(dataPath), notes);
    if (verdict != ReleaseFileVerdict::Good) {
        FailVerification("data.rpk", dataPath, 2, error_type::kDataHash,
                         error_type::kDataHashRestarted, verdict);
        return false;
    }
    // Every other listed file with a hash is checked too, so a damaged file never passes as done;
    // in a signed release every file is, hash or not.
    const std::string folder = InstallFolderPath();
    for (const std::u16string& serverPath : release->DataPaths) {
        const std::string name = LocalFileName(serverPath);
        if (name == "k5.rpk" || name == "data.rpk" ||
            (FindCheckListHash(release->CheckList, name) == 0 && !release->Manifest))
            continue;
        verdict = VerifyReleaseFile(*release, Utf8ToUtf16(name), Utf8ToUtf16(folder + name), notes);
        if (verdict != ReleaseFileVerdict::Good) {
            FailVerification(name, folder + name, -1, error_type::kOtherFileHash,
                             error_type::kOtherFileHashRestarted, verdict);
            return false;
        }
    }
    return true;
}

void PipelineRun::FailVerification(const std::string& name, const std::string& path, int keptIndex,
                                   const char* firstRecord, const char* secondRecord,
                                   ReleaseFileVerdict verdict) {
    services_.RecordError(firstRecord, ServingMirror());
    values().Errors.Set(ErrorFlag::VerificationFailed);
    ::unlink(path.c_str());
    shared_.oneMirrorPerFile.store(true);
    if (keptIndex >= 0)
        shared_.keptSizes[static_cast<size_t>(keptIndex)].store(0);
    services_.FileRemoved(name);
    values().Steps.Set(StepFlag::DataVerified, false);
    Fail({verdict == ReleaseFileVerdict::NotAsSigned ||
              shared_.mirrors.RecordVerificationFailure(name, serverUrl_),
          {}});
    services_.RecordError(secondRecord, ServingMirror());
}

}  // namespace enqx
