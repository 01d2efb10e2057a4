// The installation pipeline: starting, pausing and restarting runs, the package and data workers,
// the release stage and the finishing check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/channel_key.h"
#include "down/curl_requests.h"
#include "extract/decompress_progress.h"
#include "extract/extract_archive.h"
#include "extract/forward_progress.h"
#include "http/http_client.h"
#include "installer/desktop_shortcut.h"
#include "installer/error_types.h"
#include "installer/fetch_check_list.h"
#include "installer/fetch_release_manifest.h"
#include "installer/free_space.h"
#include "installer/installer_controller.h"
#include "installer/mirror_choice.h"
#include "installer/package_overlap.h"
#include "installer/pipeline_job.h"
#include "installer/stage_deadline.h"
#include "platform/fd_io.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "verify/release_file.h"

namespace enqx {
namespace {

constexpr unsigned MB_ICONEXCLAMATION = 0x30;
// The secondary version fetch reads into a buffer of this size.
constexpr size_t kVersionBufferBytes = 260;
// A version names a folder on the mirrors; anything longer or stranger is not a version.
constexpr size_t kMaxVersionChars = 64;
// How often a stop helper repeats its stop while the run's workers are still running.
constexpr auto kStopRepeat = std::chrono::milliseconds(50);
// Identical local failures in a row after which the restarts wait for the player.
constexpr int kLocalFailureLimit = 3;

bool IsUsableVersion(std::string_view version) {
    if (version.empty() || version.size() > kMaxVersionChars || version == "." || version == "..")
        return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '.' || c == '_' || c == '-';
    });
}

std::string WithoutCrLf(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 2);
    return text;
}

bool Stopped(const PipelineJob& run) {
    return run.stop.load() != 0;
}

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

// ---- Start, pause, restart ----

// Counts a worker of a run for as long as it lives; the last one to end ends the run.
class InstallerController::WorkerCount {
  public:
    WorkerCount(InstallerController& controller, PipelineJob& run)
        : controller_(controller), run_(run) {}
    ~WorkerCount() {
        if (run_.workers.fetch_sub(1) == 1)
            controller_.RunEnded(run_);
    }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;

  private:
    InstallerController& controller_;
    PipelineJob& run_;
};

void InstallerController::RunEnded(PipelineJob& run) {
    runs_.Ended(run);
    // The folder field may have become editable.
    display_.ShowLayoutAgain();
}

void InstallerController::WriteChannelKey() {
    const std::string folder = InstallFolderPath();
    WriteChannelKeyFile(folder);
    ReadChannelKey(folder, values_->ChannelValue);
}

bool InstallerController::StartPipeline(bool showPause, bool restoreBar) {
    // The folder may have changed since it was last claimed (a pause, a failed run).
    return !runs_.closed() && ClaimInstallFolder(!showPause) && StartRun(showPause, restoreBar);
}

bool InstallerController::StartRun(bool showPause, bool restoreBar) {
    if (runs_.closed())
        return false;
    const std::u16string folder = values_->InstallFolder.Get();
    const uint64_t gigabytes = FreeGB(folder).value_or(0);
    if (gigabytes < kRequiredFreeGB || !HasRoomFor()) {
        Ask(Text(LanguageKey::SpaceNotEnough), u"tips", MB_OK);
        Notify(InstallerNotice::NotEnoughSpace);
        return false;
    }
    display_.ChangeLayout([showPause](ButtonLayout& layout) {
        if (showPause) {
            layout.shown = BigButton::Pause;
            layout.enabled = false;
        }
    });
    values_->Errors.ClearAll();
    if (restoreBar)
        display_.SetDownloadBar(savedProgress_.load());
    else
        display_.SetDownloadBarStyle(1);
    values_->StartTick.store(Ticks());
    const std::u16string temporary = folder + u"tmp_download";
    WriteChannelKey();

    auto run = std::make_shared<PipelineJob>();
    run->nextMirror = state() == InstallerState::SwitchingMirror;
    run->DownloadFolder = temporary;
    EngineHooks hooks = deps_.engineHooks;
    hooks.rateLimit = rateLimit_;
    // No mirror can make a file larger than the check list says (or the list larger than its
    // bound): a longer announcement fails that mirror's transfer before anything is written.
    hooks.sizeLimit = [this](const std::string& name) -> std::optional<int64_t> {
        return ReleaseFileSizeLimit(*Release(), name);
    };
    // The check-list hash (and, checking signed releases, the SHA-256) as the bytes arrive.
    if (!hooks.contentSinks)
        hooks.contentSinks = NoteContentDigests(contentNotes_, deps_.releaseKey.has_value());
    run->engine = std::make_unique<Engine>(hooks);
    run->workers.store(1);
    runs_.Begin(run);
    values_->State.store(InstallerState::Downloading);
    if (!threads_.Start([this, run] { RunPackageWorker(run); })) {
        run->workers.store(0);
        RunEnded(*run);
        return false;
    }
    display_.ChangeLayout([](ButtonLayout& layout) {
        if (layout.shown == BigButton::Pause)
            layout.enabled = true;
    });
    return true;
}

bool InstallerController::ClaimInstallFolder(bool restart) {
    const std::string folder = InstallFolderPath();
    int error = 0;
    FolderProblem problem = PrepareInstallFolder(folder, error);
    if (problem == FolderProblem::None && !folderLock_.Acquire(folder)) {
        error = errno == EWOULDBLOCK ? 0 : errno;
        problem = error ? FolderProblem::CannotCreate : FolderProblem::InUse;
    }
    if (problem == FolderProblem::None)
        return true;
    // A restart that cannot go on waits for the player, who can continue once the folder is fine.
    if (restart)
        display_.ShowButton(BigButton::Continue, true);
    Ask(values_->Texts.Text(FolderProblemKey(problem), Utf8ToUtf16(folder)), u"tips", MB_OK);
    Notify(InstallerNotice::FolderUnusable);
    return false;
}

bool InstallerController::HasRoomFor() {
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    if (release->CheckList.empty())
        return true;
    const std::string folder = InstallFolderPath();
    // What is still to come: every listed file less what of it is on disk already (whole or in
    // its partial file), plus the unpacked package unless it has been extracted.
    uint64_t needed = 0;
    const auto present = [](const std::string& path) {
        return std::max(FileSize(path).value_or(0), FileSize(path + ".rj!").value_or(0));
    };
    for (const std::u16string& path : release->DataPaths) {
        const std::string name = LocalFileName(path);
        const uint64_t size = static_cast<uint64_t>(
            std::max<int64_t>(0, FindCheckListSize(release->CheckList, name)));
        needed += size - std::min(size, present(folder + name));
    }
    const uint64_t packageSize = static_cast<uint64_t>(
        std::max<int64_t>(0, FindCheckListSize(release->CheckList, "enqx.7z")));
    if (!values_->Steps.Test(StepFlag::PackageExtracted)) {
        needed += packageSize - std::min(packageSize, present(folder + "tmp_download/enqx.7z"));
        needed += packageSize;  // at least as much again once unpacked
    }
    const std::optional<uint64_t> free = deps_.volumes->FreeBytes(folder);
    return !free || *free >= needed;
}

void InstallerController::PauseInstallation(const std::shared_ptr<PipelineJob>& run,
                                            bool byPlayer) {
    if (byPlayer)
        display_.ShowButton(BigButton::Continue, true);
    values_->State.store(InstallerState::Paused);
    savedProgress_.store(display_.downloadBar().position);
    StopRun(run);
    RecordEvent(RecordSection::Pause);
}

void InstallerController::StopRun(const std::shared_ptr<PipelineJob>& run) {
    if (!run)
        return;
    run->stop.store(1);
    // The run's engine serves no other run, so its stop reaches exactly this run's tasks. It is
    // repeated until the run's workers are gone, so a task that was about to start is caught too.
    // Workers waiting for the run before them or for the probe's mirror look at their stop now.
    runs_.Wake();
    mirrors_.Wake();
    threads_.Start([this, run] { runs_.StopUntilEnded(*run, kStopRepeat); });
}

void InstallerController::ResetIdleButtons() {
    if (values_->Steps.Test(StepFlag::PackageVerified) ||
        values_->Steps.Test(StepFlag::PackageExtracted) ||
        values_->Steps.Test(StepFlag::DataVerified))
        return;
    display_.ChangeLayout([](ButtonLayout& layout) {
        layout.shown = BigButton::Install;
        layout.enabled = layout.agreementTicked;
    });
}

void InstallerController::StopForSpace() {
    // The warning comes only once bytes of the download are on disk: the installation is paused,
    // not idle, and Continue goes on in the same folder once there is room.
    savedProgress_.store(display_.downloadBar().position);
    StopRun(runs_.current());
    values_->State.store(InstallerState::Paused);
    display_.ShowButton(BigButton::Continue, true);
}

std::optional<int> InstallerController::TakeUpFailure(const std::shared_ptr<PipelineJob>& run) {
    // Taken before the stop is looked at; Pause stops before it counts (see Pause).
    const int actions = runs_.playerActions();
    if (!runs_.IsCurrent(run) || Stopped(*run))
        return std::nullopt;
    return actions;
}

void InstallerController::FailRun(const std::shared_ptr<PipelineJob>& run, bool nextMirror) {
    const std::optional<int> actions = TakeUpFailure(run);
    if (!actions)
        return;
    PauseInstallation(run, false);
    if (nextMirror)
        values_->State.store(InstallerState::SwitchingMirror);
    RestartAfterFailure(run, *actions);
}

void InstallerController::RestartAfterFailure(const std::shared_ptr<PipelineJob>& run,
                                              int actionsSeen) {
    if (!runs_.IsCurrent(run))
        return;
    // A run that is not started again leaves the player Continue, so there is always a way on.
    const int restarts = runs_.CountRestart();
    if (deps_.maxRestarts > 0 && restarts > deps_.maxRestarts) {
        Notify(InstallerNotice::RestartsUsedUp);
        display_.ShowButton(BigButton::Continue, true);
        return;
    }
    Notify(InstallerNotice::Restarting);
    // Failing runs back off; restarts stay endless but never spin. A command of the player
    // meanwhile (Pause, Continue, Install) calls the waiting restart off.
    if (!runs_.WaitBeforeRestart(deps_.firstRestartDelay, deps_.longestRestartDelay, actionsSeen) ||
        !runs_.IsCurrent(run))
        return;
    if (!StartPipeline(false, false))
        display_.ShowButton(BigButton::Continue, true);
}

void InstallerController::PlayerActed() {
    runs_.PlayerActed();
    ForgetLocalFailures();
}

void InstallerController::ForgetLocalFailures() {
    std::lock_guard guard(localFailureLock_);
    localFailures_ = 0;
    lastLocalFailure_.clear();
}

bool InstallerController::RepeatedLocalFailure(const std::u16string& reason) {
    int count = 0;
    {
        std::lock_guard guard(localFailureLock_);
        localFailures_ = reason == lastLocalFailure_ ? localFailures_ + 1 : 1;
        lastLocalFailure_ = reason;
        count = localFailures_;
    }
    if (count < kLocalFailureLimit)
        return false;
    // Not a mirror's fault: starting again cannot help until the player has seen to it.
    display_.ShowButton(BigButton::Continue, true);
    Ask(reason, u"tips", MB_OK);
    Notify(InstallerNotice::FolderUnusable);
    return true;
}

// ---- The package worker ----

bool InstallerController::ChooseRunMirror(PipelineJob& run) {
    // Waits here, off the user-interface thread, until the probe has found a mirror.
    const std::optional<std::u16string> chosen =
        mirrors_.WaitForChosen([this, &run] { return Stopped(run) || runs_.closed(); });
    if (!chosen || runs_.closed())
        return false;
    run.ServerUrl = mirrors_.ForRun(run.nextMirror, *chosen, values_->ServerConfig);
    values_->TempFolder.Set(run.DownloadFolder);
    return true;
}

void InstallerController::RunPackageWorker(std::shared_ptr<PipelineJob> run) {
    const WorkerCount count(*this, *run);
    if (!runs_.WaitForPrevious(*run))
        return;
    // What ended runs left behind goes before this run writes anything. The walk visits the whole
    // install folder, which may be large: it runs here, never on the window's thread.
    RemoveLeftoverFiles(InstallFolderPath());
    if (!ChooseRunMirror(*run))
        return;
    if (!PrepareRelease(*run)) {
        if (!Stopped(*run)) {
            ResetIdleButtons();
            Notify(InstallerNotice::ReleaseUnknown);
        }
        return;
    }
    if (Stopped(*run))
        return;
    run->workers.fetch_add(1);
    if (!threads_.Start([this, run] { RunDataWorker(run); }))
        run->workers.fetch_sub(1);

    const std::shared_ptr<const ReleaseCheckList> release = Release();
    // A package this folder has already been extracted from (by this process, or by an earlier
    // one that recorded it) is neither downloaded nor extracted again.
    if (!values_->Steps.Test(StepFlag::PackageExtracted) &&
        IsMarkedExtracted(*release, InstallFolderPath()))
        values_->Steps.Set(StepFlag::PackageExtracted);
    if (values_->Steps.Test(StepFlag::PackageExtracted)) {
        values_->Steps.Set(StepFlag::PackageVerified);
        display_.SetExtractionBar(100, 2);
        FinishCheck();
        return;
    }
    // One progress for the unpacking while the package downloads and the one after it.
    CDeCompressProgress windowProgress(ui_);
    ForwardProgress progress(&windowProgress);
    const std::unique_ptr<PackageOverlap> overlap = StartOverlap(*run, *release, &progress);
    std::string packagePath;
    const int32_t result =
        StartPackageDownload(*run->engine, *release, Utf16ToUtf8(run->DownloadFolder),
                             Utf16ToUtf8(run->ServerUrl), ui_, keptSizes_, packagePath);
    if (result == kStoppedResult || Stopped(*run))
        return;
    if (result != 1) {
        overlap->Discard();
        RecordPipelineError(MirrorCode(values_->ServerConfig, run->ServerUrl));
        RecordPipelineError(error_type::kPackageDownload);
        values_->Steps.Set(StepFlag::PackageVerified, false);
        values_->Errors.Set(ErrorFlag::PackageDownloadFailed);
        FailRun(run, true);
        return;
    }

    const ReleaseFileVerdict verdict =
        VerifyReleaseFile(*release, u"enqx.7z", Utf8ToUtf16(packagePath), contentNotes_.get());
    if (verdict != ReleaseFileVerdict::Good) {
        overlap->Discard();
        values_->Steps.Set(StepFlag::PackageVerified, false);
        values_->Errors.Set(ErrorFlag::VerificationFailed);
        ::unlink(packagePath.c_str());
        keptSizes_[0].store(0);
        if (!runs_.IsCurrent(run))
            return;
        // A package the signature does not vouch for is this mirror's: the next run takes the
        // next mirror at once.
        FailRun(run, verdict == ReleaseFileVerdict::NotAsSigned ||
                         mirrors_.RecordVerificationFailure("enqx.7z", run->ServerUrl));
        RecordPipelineError(error_type::kPackageHash);
        return;
    }
    values_->Steps.Set(StepFlag::PackageVerified);
    display_.SetExtractionBar(-1, 2);
    if (values_->Steps.Test(StepFlag::PackageExtracted)) {
        overlap->Discard();
        FinishCheck();
        return;
    }
    // One extraction at a time: a run that finds another one under way leaves the finish to it.
    if (extracting_.exchange(true))
        return;
    values_->Steps.Set(StepFlag::ExtractionRunning);
    // The package may hold an item named like a data file; what the extraction puts in a data
    // file's place is found by its new identity and checked below.
    const FileIdentities dataFilesBefore = DataFileIdentities(*release, InstallFolderPath());
    const std::string installFolder = InstallFolderPath();
    int extracted = kExtractError;
    if (overlap->active()) {
        extracted = overlap->Finish(installFolder, &run->stop);
        if (extracted != kExtractOk && !Stopped(*run)) {
            overlap->Discard();  // unpacked again in order, as without it
            extracted = kExtractError;
        }
    }
    if (extracted != kExtractOk && !Stopped(*run)) {
        ExtractOptions options;
        options.stop = &run->stop;  // a pause or the end of the program ends it promptly
        options.console = deps_.engineHooks.console;
        extracted = ExtractArchive(installFolder.c_str(), packagePath.c_str(), &progress, options);
    }
    values_->Steps.Set(StepFlag::ExtractionRunning, false);
    extracting_.store(false);
    // Stopped, not failed: the verified package stays and the next run extracts it again.
    if (extracted != kExtractOk && Stopped(*run))
        return;
    if (extracted == kExtractOk) {
        // Recorded before anything else, so a kill from here on never costs the package again.
        MarkExtracted(*release, InstallFolderPath());
        ForgetLocalFailures();
        values_->Steps.Set(StepFlag::PackageExtracted);
        values_->Steps.Set(StepFlag::PackageVerified);
        if (CheckDataFilesAfterExtraction(run, *release, dataFilesBefore))
            FinishCheck();
        return;
    }
    values_->Steps.Set(StepFlag::PackageExtracted, false);
    values_->Errors.Set(ErrorFlag::ExtractionFailed);
    // The package matched its hash, so it is the release's own: it stays for the next attempt
    // (a disk that was full or a folder that was read-only never costs its download again), which
    // verifies it again before extracting it.
    values_->Steps.Set(StepFlag::PackageVerified, false);
    const std::optional<int> actions = TakeUpFailure(run);
    if (!actions)
        return;
    const uint64_t packageSize = static_cast<uint64_t>(
        std::max<int64_t>(FindCheckListSize(release->CheckList, "enqx.7z"), 0));
    const std::optional<LanguageKey> problem =
        LocalExtractionProblem(InstallFolderPath(), std::max(unpackedBytes_.load(), packageSize));
    PauseInstallation(run, false);
    RecordPipelineError(error_type::kExtraction);
    if (problem &&
        RepeatedLocalFailure(values_->Texts.Text(*problem, values_->InstallFolder.Get())))
        return;
    RestartAfterFailure(run, *actions);
}

bool InstallerController::CheckDataFilesAfterExtraction(const std::shared_ptr<PipelineJob>& run,
                                                        const ReleaseCheckList& release,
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
            release, Utf8ToUtf16(name), Utf8ToUtf16(folder + name), contentNotes_.get());
        if (verdict == ReleaseFileVerdict::Good)
            continue;
        if (name == "k5.rpk")
            FailVerification(run, name, folder + name, 1, error_type::kK5Hash,
                             error_type::kK5HashRestarted, verdict);
        else if (name == "data.rpk")
            FailVerification(run, name, folder + name, 2, error_type::kDataHash,
                             error_type::kDataHashRestarted, verdict);
        else
            FailVerification(run, name, folder + name, -1, error_type::kOtherFileHash,
                             error_type::kOtherFileHashRestarted, verdict);
        return false;
    }
    return true;
}

std::string InstallerController::InstallFolderPath() const {
    return Utf16ToUtf8(values_->InstallFolder.Get());
}

std::unique_ptr<PackageOverlap> InstallerController::StartOverlap(PipelineJob& run,
                                                                  const ReleaseCheckList& release,
                                                                  ISevenZipCallback* progress) {
    // Only for a package still to be fetched and unpacked, named once in the check list.
    const int64_t size = FindCheckListSize(release.CheckList, "enqx.7z");
    const std::string folder = Utf16ToUtf8(run.DownloadFolder);
    const bool wanted = release.PackagePaths.size() == 1 && size > 0 &&
                        !values_->Steps.Test(StepFlag::PackageExtracted) &&
                        !FileExists(folder + "/enqx.7z");
    return std::make_unique<PackageOverlap>(
        *run.engine, wanted ? Utf16ToUtf8(run.ServerUrl + release.PackagePaths[0]) : std::string(),
        wanted ? static_cast<uint64_t>(size) : 0, folder, progress, &run.stop);
}

// ---- The release stage ----

bool InstallerController::FetchVersion(PipelineJob& run, const StageDeadline& stage) {
    if (!values_->VersionText.Get().empty())
        return true;
    const ServerConfig& config = values_->ServerConfig;
    struct Pair {
        const std::u16string& primary;
        const std::u16string& secondary;
        const char* code;
    };
    const Pair pairs[] = {{config.domainurl, config.domainurlhttp, "11"},
                          {config.domainurl2, config.domainurlhttp2, "13"},
                          {config.sourceip, config.sourceiphttp, "12"}};
    for (size_t i = 0; i < std::size(pairs); ++i) {
        const Pair& pair = pairs[i];
        if (Stopped(run))
            return false;
        if (stage.expired())
            break;
        // Every request of the stage watches the stop of this mirror's share of the stage: a
        // pause, the stage's deadline or the end of the share ends it.
        const StageDeadline share = MirrorShare(run, stage, std::size(pairs) - i);
        std::string version;
        if (CurlGetToText(*run.engine, Utf16ToUtf8(pair.primary) + "version.dat", version,
                          &share.stop()) != 1 &&
            !share.stop().load()) {
            // Only when the request itself failed: an empty answer is the mirror's answer.
            char buffer[kVersionBufferBytes] = {};
            size_t length = 0;
            HttpGetToMemory(pair.secondary + u"version.dat", buffer, sizeof buffer, &length,
                            run.engine->netLog(), &share.stop());
            version.assign(buffer, strnlen(buffer, sizeof buffer));
        }
        if (Stopped(run))
            return false;
        version = WithoutCrLf(std::move(version));
        if (IsUsableVersion(version)) {
            values_->VersionText.Set(Utf8ToUtf16(version));
            return true;
        }
        if (stage.expired())
            break;
        RecordPipelineError(pair.code);
    }
    RecordPipelineError(error_type::kNoMirrorVersion);
    AskNetworkBad();
    return false;
}

void InstallerController::AskNetworkBad() {
    if (Ask(Text(LanguageKey::networkBad), u"tips", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
        OpenPage(Utf16ToUtf8(values_->ServerConfig.downloadPopAddress));
}

StageDeadline InstallerController::MirrorShare(PipelineJob& run, const StageDeadline& stage,
                                               size_t mirrorsLeft) {
    // Each mirror gets its share of what is left of the stage, so that one which accepts the
    // connection and never answers cannot use up the stage before the others are asked. The share
    // ends the run engine's tasks, as the stage's own deadline does.
    return StageDeadline(stage.stop(), stage.remaining() / std::max<size_t>(mirrorsLeft, 1),
                         [&run] { run.engine->StopAll(); });
}

bool InstallerController::PrepareRelease(PipelineJob& run) {
    // The whole stage has one deadline; once it has passed every fetch of the stage ends, the
    // check-list task of the run's engine included.
    const StageDeadline stage(run.stop, deps_.releaseStageDeadline,
                              [&run] { run.engine->StopAll(); });
    if (!FetchVersion(run, stage))
        return false;
    const bool known = Release()->CheckList.size() >= 3;
    const bool refetch = known && mirrors_.TakeListRefetch();
    if (known && !refetch)
        return true;
    const std::u16string version = values_->VersionText.Get();
    const ServerConfig& config = values_->ServerConfig;
    std::u16string listMirror;
    {
        std::lock_guard guard(releaseLock_);
        listMirror = listMirror_;
    }
    const std::u16string* const bases[] = {&config.domainurl, &config.domainurl2, &config.sourceip};
    for (size_t i = 0; i < std::size(bases); ++i) {
        const std::u16string* base = bases[i];
        if (Stopped(run) || stage.expired())
            break;
        if (refetch && *base == listMirror)
            continue;  // the list asked for again comes from another mirror
        const StageDeadline share = MirrorShare(run, stage, std::size(bases) - i);
        ReleaseCheckList fetched;
        if (!FetchCheckList(*run.engine, fetched, *base + version + u"/checkdownloadlist.dat\r\n",
                            run.DownloadFolder, values_->Texts, this))
            continue;
        // A build with the publisher's key takes a mirror's check list only when the same mirror
        // has a manifest signed by the key that signs that very list.
        if (deps_.releaseKey && !AttachSignedManifest(run, *base, version, fetched)) {
            if (Stopped(run))
                return false;
            // A mirror that fell silent has not shown an unsigned release.
            if (!share.expired())
                RecordPipelineError(error_type::kReleaseNotSigned);
            continue;
        }
        {
            std::lock_guard guard(releaseLock_);
            release_ = std::make_shared<const ReleaseCheckList>(std::move(fetched));
            listMirror_ = *base;
        }
        if (refetch)
            mirrors_.ForgetVerificationFailures();
        return true;
    }
    if (Stopped(run))
        return false;
    if (refetch)
        return true;  // no other mirror had a list: the one known stays
    RecordPipelineError(error_type::kNoCheckList);
    if (stage.expired())
        AskNetworkBad();
    return false;
}

bool InstallerController::AttachSignedManifest(PipelineJob& run, const std::u16string& base,
                                               const std::u16string& version,
                                               ReleaseCheckList& fetched) {
    ManifestReading reading =
        FetchReleaseManifest(*run.engine, base, version, run.DownloadFolder, *deps_.releaseKey);
    if (!reading.manifest)
        return false;
    const std::string listPath = Utf16ToUtf8(run.DownloadFolder) + "/" + kCheckListFileName;
    if (!IsSignedCheckList(*reading.manifest, Utf16ToUtf8(version), listPath))
        return false;
    fetched.Manifest = std::make_shared<const ReleaseManifest>(std::move(*reading.manifest));
    return true;
}

// ---- The data worker ----

void InstallerController::RunDataWorker(std::shared_ptr<PipelineJob> run) {
    const WorkerCount count(*this, *run);
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    std::string k5Path;
    std::string dataPath;
    const int32_t result =
        StartDataDownload(*run->engine, *release, InstallFolderPath(), Utf16ToUtf8(run->ServerUrl),
                          ui_, keptSizes_, keptOthers_, k5Path, dataPath);
    if (result == kDataAlreadyComplete) {
        values_->Steps.Set(StepFlag::DataVerified);
        FinishCheck();
        return;
    }
    if (result == kStoppedResult || Stopped(*run))
        return;
    if (result == 1) {
        if (VerifyDataFiles(run, k5Path, dataPath)) {
            values_->Steps.Set(StepFlag::DataVerified);
            FinishCheck();
        }
        return;
    }
    RecordPipelineError(MirrorCode(values_->ServerConfig, run->ServerUrl));
    values_->Steps.Set(StepFlag::DataVerified, false);
    values_->Errors.Set(ErrorFlag::DataDownloadFailed);
    FailRun(run, true);
}

bool InstallerController::VerifyDataFiles(const std::shared_ptr<PipelineJob>& run,
                                          const std::string& k5Path, const std::string& dataPath) {
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    ReleaseFileVerdict verdict =
        VerifyReleaseFile(*release, u"k5.rpk", Utf8ToUtf16(k5Path), contentNotes_.get());
    if (verdict != ReleaseFileVerdict::Good) {
        FailVerification(run, "k5.rpk", k5Path, 1, error_type::kK5Hash,
                         error_type::kK5HashRestarted, verdict);
        return false;
    }
    verdict = VerifyReleaseFile(*release, u"data.rpk", Utf8ToUtf16(dataPath), contentNotes_.get());
    if (verdict != ReleaseFileVerdict::Good) {
        FailVerification(run, "data.rpk", dataPath, 2, error_type::kDataHash,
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
        verdict = VerifyReleaseFile(*release, Utf8ToUtf16(name), Utf8ToUtf16(folder + name),
                                    contentNotes_.get());
        if (verdict != ReleaseFileVerdict::Good) {
            FailVerification(run, name, folder + name, -1, error_type::kOtherFileHash,
                             error_type::kOtherFileHashRestarted, verdict);
            return false;
        }
    }
    return true;
}

void InstallerController::FailVerification(const std::shared_ptr<PipelineJob>& run,
                                           const std::string& name, const std::string& path,
                                           int keptIndex, const char* firstRecord,
                                           const char* secondRecord, ReleaseFileVerdict verdict) {
    RecordPipelineError(firstRecord);
    values_->Errors.Set(ErrorFlag::VerificationFailed);
    ::unlink(path.c_str());
    if (keptIndex >= 0)
        keptSizes_[static_cast<size_t>(keptIndex)].store(0);
    values_->Steps.Set(StepFlag::DataVerified, false);
    if (!runs_.IsCurrent(run))
        return;
    FailRun(run, verdict == ReleaseFileVerdict::NotAsSigned ||
                     mirrors_.RecordVerificationFailure(name, run->ServerUrl));
    RecordPipelineError(secondRecord);
}

// ---- The finish ----

void InstallerController::FinishCheck() {
    // Both workers may get here at once; the finish happens once.
    std::lock_guard guard(finishLock_);
    const StepFlags& steps = values_->Steps;
    const bool packageDone =
        steps.Test(StepFlag::PackageVerified) && steps.Test(StepFlag::PackageExtracted);
    if (packageDone && steps.Test(StepFlag::DataVerified) && !finishDone_) {
        display_.ShowButton(BigButton::Play, true);
        values_->State.store(InstallerState::Finished);
        RecordEvent(RecordSection::CheckStatus);
    }
    if (steps.Test(StepFlag::PackageVerified) && steps.Test(StepFlag::DataVerified))
        display_.SetDownloadBar(100);
    if (state() != InstallerState::Finished || finishDone_)
        return;
    finishDone_ = true;
    ShowFinishedLines();
    ::unlink((Utf16ToUtf8(values_->TempFolder.Get()) + "/enqx.7z").c_str());
    RecordEvent(RecordSection::Finish);
    GameShortcuts shortcuts;
    shortcuts.env = deps_.desktop;
    shortcuts.gameStart = GameStartFor();
    shortcuts.comment = Utf16ToUtf8(Text(LanguageKey::shortcutComment));
    shortcuts.trustTool = deps_.trustTool;
    CreateDesktopShortcut(InstallFolderPath(), shortcuts, deps_.engineHooks.console,
                          [this](const std::string& line) { Log(line); });
    const std::u16string& page = values_->ServerConfig.installPopAddress;
    if (page.size() > 7)
        OpenPage(Utf16ToUtf8(page));
    Notify(InstallerNotice::Finished);
}

}  // namespace enqx
