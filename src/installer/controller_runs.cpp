// The controller's runs: claiming the folder and starting a run, pausing and stopping it, taking
// up what it reports (a part done, a failure, an unknown release), the restart after a failure and
// the finish of the installation.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "config/channel_key.h"
#include "config/text_format.h"
#include "installer/desktop_shortcut.h"
#include "installer/error_types.h"
#include "installer/free_space.h"
#include "installer/install_folder.h"
#include "installer/installed_release.h"
#include "installer/installer_controller.h"
#include "installer/last_installation.h"
#include "installer/pipeline_run.h"
#include "platform/files.h"
#include "platform/text.h"

namespace enqx {
namespace {

constexpr unsigned MB_ICONEXCLAMATION = 0x30;
// Identical local failures in a row after which the restarts wait for the player.
constexpr int kLocalFailureLimit = 3;

}  // namespace

// ---- Start, pause, stop ----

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
    RemoveEarlierStaging();
    const uint64_t gigabytes = FreeGB(folder).value_or(0);
    std::optional<uint64_t> unpacked;
    if (gigabytes < kRequiredFreeGB || !HasRoomFor(&unpacked)) {
        // Once a run has learnt how large this release unpacks, the player is told that, not
        // the general minimum.
        const std::optional<uint64_t> free = deps_.volumes->FreeBytes(InstallFolderPath());
        if (unpacked && free)
            AskForSpace(RemainingBytes(*Release(), unpacked), *unpacked, *free);
        else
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
    WriteChannelKey();
    ShowRunBeginning();

    const RunSetup setup{deps_,
                         shared_,
                         *this,
                         *this,
                         threads_,
                         ui_,
                         rateLimit_,
                         state() == InstallerState::SwitchingMirror,
                         folder + u"tmp_download"};
    const std::shared_ptr<Run> run =
        deps_.makeRun ? deps_.makeRun(setup) : std::make_shared<PipelineRun>(setup);
    runs_.Begin(run);
    values_->State.store(InstallerState::Downloading);
    if (!run->Start())
        return false;
    display_.ChangeLayout([](ButtonLayout& layout) {
        if (layout.shown == BigButton::Pause)
            layout.enabled = true;
    });
    return true;
}

void InstallerController::RemoveEarlierStaging() {
    // What was unpacked ahead of a verification that never came is of no use and must never
    // count against the player's free space. Only with the folder's lock held (the caller claimed
    // it) and no run of this process still ending, which might be writing there.
    const std::shared_ptr<Run> previous = runs_.current();
    if (previous && !previous->ended())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(InstallFolderPath() + "tmp_download/staging", ignored);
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

bool InstallerController::HasRoomFor(std::optional<uint64_t>* unpacked) {
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    if (release->CheckList.empty())
        return true;
    const std::optional<uint64_t> declared = DeclaredUnpackedBytes();
    if (unpacked)
        *unpacked = declared;
    const std::optional<uint64_t> free = deps_.volumes->FreeBytes(InstallFolderPath());
    return !free || *free >= RemainingBytes(*release, declared);
}

uint64_t InstallerController::RemainingBytes(const ReleaseCheckList& release,
                                             std::optional<uint64_t> unpacked) {
    const std::string folder = InstallFolderPath();
    // What is still to come: every listed file less what of it is on disk already (whole or in
    // its partial file), plus the unpacked package unless it has been extracted.
    uint64_t needed = 0;
    // A partial file written over several connections has its whole length at once, with holes:
    // only what it holds counts.
    const auto present = [](const std::string& path) {
        return std::max(FileSize(path).value_or(0), FileBytesHeld(path + ".rj!").value_or(0));
    };
    for (const std::u16string& path : release.DataPaths) {
        const std::string name = LocalFileName(path);
        const uint64_t size =
            static_cast<uint64_t>(std::max<int64_t>(0, FindCheckListSize(release.CheckList, name)));
        needed += size - std::min(size, present(folder + name));
    }
    const uint64_t packageSize = static_cast<uint64_t>(
        std::max<int64_t>(0, FindCheckListSize(release.CheckList, "enqx.7z")));
    if (!values_->Steps.Test(StepFlag::PackageExtracted)) {
        needed += packageSize - std::min(packageSize, present(folder + "tmp_download/enqx.7z"));
        // The size its end header declares; else at least as much again as it is packed.
        needed += unpacked.value_or(packageSize);
    }
    return needed;
}

std::optional<uint64_t> InstallerController::DeclaredUnpackedBytes() const {
    const DeclaredPackage declared = declaredPackage_.Get();
    if (!declared.release || declared.release != Release())
        return std::nullopt;
    return declared.unpackedBytes;
}

void InstallerController::AskForSpace(uint64_t needed, uint64_t unpacked, uint64_t free) {
    constexpr double kGB = 1024.0 * 1024.0 * 1024.0;
    // Rounded up, so that the player never frees a little less than is needed.
    const auto gigabytes = [](uint64_t bytes) {
        return std::ceil(static_cast<double>(bytes) / kGB * 10.0) / 10.0;
    };
    Ask(FormatText(Text(LanguageKey::releaseNeedsSpace),
                   {TextArg::Double(gigabytes(needed)), TextArg::Double(gigabytes(unpacked)),
                    TextArg::Double(std::floor(static_cast<double>(free) / kGB * 10.0) / 10.0)}),
        u"tips", MB_OK);
}

void InstallerController::PauseInstallation(bool byPlayer) {
    if (byPlayer)
        display_.ShowButton(BigButton::Continue, true);
    values_->State.store(InstallerState::Paused);
    savedProgress_.store(display_.downloadBar().position);
    StopRun(runs_.current());
    ShowNothingMoving();
    RememberInstallation();
    RecordEvent(RecordSection::Pause);
}

void InstallerController::StopRun(const std::shared_ptr<Run>& run) {
    if (run)
        run->Stop();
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
    ShowNothingMoving();
    values_->State.store(InstallerState::Paused);
    display_.ShowButton(BigButton::Continue, true);
}

void InstallerController::PlayerActed() {
    runs_.PlayerActed();
    restartWaiting_.store(false);
    ForgetLocalFailures();
}

void InstallerController::ForgetLocalFailures() {
    localFailures_ = 0;
    lastLocalFailure_.clear();
}

// ---- What the runs report ----

void InstallerController::TakeUp(const std::shared_ptr<Run>& run, std::function<void()> take) {
    // Whatever thread reported it, it is acted on here, between the player's commands: a run
    // stopped by a command before this moment never acts again.
    const auto takeUp = [this, run, take = std::move(take)] {
        if (runs_.MayAct(*run))
            take();
    };
    if (ui_)
        ui_->PostCall(takeUp);
}

void InstallerController::PartDone(const std::shared_ptr<Run>& run, RunPart part) {
    TakeUp(run, [this, part] {
        // The package is unpacked: an earlier local failure of the extraction is over.
        if (part == RunPart::Package)
            ForgetLocalFailures();
        FinishCheck();
    });
}

void InstallerController::Failed(const std::shared_ptr<Run>& run, RunFailure failure) {
    TakeUp(run, [this, failure = std::move(failure)] { TakeUpFailure(failure); });
}

void InstallerController::ReleaseUnknown(const std::shared_ptr<Run>& run, ReleaseMissing why) {
    TakeUp(run, [this, why] {
        LanguageKey reason = LanguageKey::noMirrorAnswered;
        if (why == ReleaseMissing::NoAnswer) {
            AskNetworkBad();
        } else {
            // Mirrors that answer with nothing installable: asking again at once cannot help.
            reason = why == ReleaseMissing::NotSigned ? LanguageKey::releaseNotSigned
                     : why == ReleaseMissing::Older   ? LanguageKey::releaseOlder
                                                      : LanguageKey::releaseNotListed;
            Ask(Text(reason), u"tips", MB_OK);
        }
        // Whatever the answer, the window says why nothing downloads.
        view_->SetStatusLine(StatusLine::Status, Text(reason), true);
        ResetIdleButtons();
        Notify(InstallerNotice::ReleaseUnknown);
    });
}

void InstallerController::PackageDeclared(const std::shared_ptr<Run>& run, uint64_t unpackedBytes) {
    declaredPackage_.Set({Release(), unpackedBytes});
    TakeUp(run, [this, unpackedBytes] {
        // Checked before the first block is decoded: a release that cannot fit stops here with
        // its real size named, instead of filling the drive and blaming other programs.
        const std::optional<uint64_t> free = deps_.volumes->FreeBytes(InstallFolderPath());
        const uint64_t needed = RemainingBytes(*Release(), unpackedBytes);
        if (!free || *free >= needed || spaceWarnedRun_ == runs_.count())
            return;
        spaceWarnedRun_ = runs_.count();
        StopForSpace();
        AskForSpace(needed, unpackedBytes, *free);
        Notify(InstallerNotice::NotEnoughSpace);
    });
}

void InstallerController::Ended(Run& run) {
    runs_.Ended(run);
    // The folder field may have become editable.
    display_.ShowLayoutAgain();
}

void InstallerController::TakeUpFailure(const RunFailure& failure) {
    PauseInstallation(false);
    if (failure.nextMirror)
        values_->State.store(InstallerState::SwitchingMirror);
    if (!failure.localProblem.empty() && RepeatedLocalFailure(failure.localProblem))
        return;
    RestartAfterFailure(failure.localProblem.empty());
}

void InstallerController::RestartAfterFailure(bool waitsForMirror) {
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
    const int actionsSeen = runs_.playerActions();
    const std::chrono::milliseconds delay =
        runs_.NextRestartDelay(deps_.firstRestartDelay, deps_.longestRestartDelay);
    if (waitsForMirror) {
        // Whole seconds, rounded up: "in 0 s" would be a wait that has already ended.
        const int seconds = static_cast<int>((delay.count() + 999) / 1000);
        view_->SetStatusLine(
            StatusLine::Status,
            FormatText(Text(LanguageKey::waitingForMirror), {TextArg::Int(seconds)}), true);
    }
    restartWaiting_.store(true);
    auto due = [this, actionsSeen] {
        if (!restartWaiting_.load() || runs_.playerActions() != actionsSeen || runs_.closed())
            return;
        restartWaiting_.store(false);
        if (!StartPipeline(false, false))
            display_.ShowButton(BigButton::Continue, true);
    };
    if (deps_.restartTimer) {
        deps_.restartTimer(delay, std::move(due));
        return;
    }
    const bool waiting = threads_.Start([this, delay, actionsSeen, due = std::move(due)] {
        if (runs_.WaitBeforeRestart(delay, actionsSeen) && ui_)
            ui_->PostCall(due);
    });
    if (!waiting) {
        restartWaiting_.store(false);
        display_.ShowButton(BigButton::Continue, true);
    }
}

bool InstallerController::RepeatedLocalFailure(const std::u16string& reason) {
    localFailures_ = reason == lastLocalFailure_ ? localFailures_ + 1 : 1;
    lastLocalFailure_ = reason;
    if (localFailures_ < kLocalFailureLimit)
        return false;
    // Not a mirror's fault: starting again cannot help until the player has seen to it.
    display_.ShowButton(BigButton::Continue, true);
    Ask(reason, u"tips", MB_OK);
    Notify(InstallerNotice::FolderUnusable);
    return true;
}

void InstallerController::AskNetworkBad() {
    if (Ask(Text(LanguageKey::networkBad), u"tips", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
        OpenPage(Utf16ToUtf8(values_->ServerConfig.downloadPopAddress));
}

// ---- What the controller does for its runs ----

void InstallerController::RecordError(const std::string& errorType, const std::string& mirror) {
    // The record is always written. Within one run every failure is reported (three mirrors
    // failing alike are three facts); a failure identical to one of an earlier run goes out at
    // most once per window, so a restart loop cannot flood the statistics service.
    const uint32_t now = Ticks();
    const std::shared_ptr<Run> current = runs_.current();
    const int run = current ? current->number() : 0;
    bool report = true;
    {
        std::lock_guard guard(errorReportLock_);
        const auto last = errorReports_.find(errorType);
        if (last != errorReports_.end() && last->second.run != run &&
            now - last->second.tick < static_cast<uint32_t>(deps_.repeatedErrorWindow.count()))
            report = false;
        else
            errorReports_[errorType] = {now, run};
    }
    if (report)
        RecordEvent(RecordSection::Error, errorType, mirror);
    else
        WriteRecord(RecordSection::Error, errorType, mirror);
}

void InstallerController::SetExtractionBar(int32_t position, int32_t style) {
    display_.SetExtractionBar(position, style);
}

void InstallerController::FileRemoved(const std::string& name) {
    // A fact about the disk, shown whether or not the run may still act.
    if (ui_)
        ui_->PostCall([this, name] { OnFileRemoved(name); });
}

int InstallerController::Show(const std::u16string& text, const std::u16string& caption,
                              unsigned buttons) {
    return Ask(text, caption, buttons);
}

// ---- The finish ----

void InstallerController::FinishCheck() {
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
    // A signed release names its number: the folder remembers the highest installed, so no mirror
    // can take it back to an older one.
    if (const std::shared_ptr<const ReleaseCheckList> release = Release();
        release->Manifest && release->Manifest->format == 2)
        RememberInstalledRelease(InstallFolderPath(), release->Manifest->release, deps_.reinstall);
    ForgetLastInstallation(deps_.stateFolder);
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
