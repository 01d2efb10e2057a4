// The installer controller: the whole installation without a window. It owns the values the
// window shows and the pipeline's threads work on, the configuration, the language texts, the
// check list, the event reports and the download engines, and it drives one view.
//
// Threads: the commands, Start and HandleMessage run on the user-interface thread, the thread of
// the message receiver given to Start; the engine sends its progress there, the extraction posts
// there, and every call of the view is made there. The mirror probe, the two workers of each run
// and the stop helpers run on threads of their own, which the controller joins in Shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "down/rate_limit.h"
#include "installer/controller_values.h"
#include "installer/download_monitor.h"
#include "installer/download_requests.h"
#include "installer/extraction_milestones.h"
#include "installer/folder_guard.h"
#include "installer/installer_commands.h"
#include "installer/installer_deps.h"
#include "installer/installer_display.h"
#include "installer/installer_view.h"
#include "installer/mirror_selection.h"
#include "installer/package_overlap.h"
#include "installer/pipeline_runs.h"
#include "installer/thread_set.h"
#include "platform/message.h"
#include "platform/message_box.h"
#include "report/event_report.h"
#include "verify/content_hash.h"
#include "verify/release_check_list.h"
#include "verify/release_file.h"

namespace enqx {

class StageDeadline;
struct PipelineJob;

// Device and inode of files by name, to tell a file replaced since from the one seen before.
using FileIdentities = std::map<std::string, std::pair<uint64_t, uint64_t>>;
FileIdentities DataFileIdentities(const ReleaseCheckList& release, const std::string& folder);

class InstallerController : public InstallerCommands, private MessageBoxPresenter {
  public:
    explicit InstallerController(InstallerDeps deps = {});
    // Shutdown.
    ~InstallerController() override;
    InstallerController(const InstallerController&) = delete;
    InstallerController& operator=(const InstallerController&) = delete;

    // Start-up on the user-interface thread: language texts, configuration, the mirror probe, the
    // default install folder, the registry marks, the first display and the launch report.
    // `ui` is the receiver whose thread calls HandleMessage; `view` must outlive the controller.
    void Start(InstallerView& view, WindowHandle ui);

    // The user-interface receiver's handler: the progress messages of the downloads and of the
    // extraction. Questions and the view's updates arrive as typed calls.
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // The commands of a front end, on the user-interface thread (installer_commands.h).
    void Install() override;
    void Pause() override;
    void Continue() override;
    void Play() override;
    void ToggleAgreement() override;
    void SetInstallFolderField(const std::u16string& folder) override;
    std::u16string installFolderField() const override { return installFolderField_.Get(); }
    void Quit() override;
    void SetSpeedLimit(uint64_t bytesPerSecond) override;
    InstallerState state() const override { return values_->State.load(); }
    const LanguageTextTable& texts() const override { return values_->Texts; }

    // Stops every run and waits for every thread of the controller. Not on the user-interface
    // thread while that thread can still be sent to (close the receiver first, or call it from
    // another thread while the receiver runs).
    void Shutdown();

    // Runs `call` on the thread of the receiver `ui` (whose handler is a controller's
    // HandleMessage) and returns when it has run: how a tool or a test gives commands.
    static void RunOnThreadOf(WindowHandle ui, std::function<void()> call);

    const ControllerValues& values() const { return *values_; }
    int restarts() const { return runs_.restarts(); }
    // Runs that may transfer now (at most one), and runs whose workers have not all ended.
    int activeRuns() const { return runs_.activeRuns(); }
    int runsNotEnded() const { return runs_.runsNotEnded(); }

  private:
    // Start-up.
    void LoadConfiguration();
    void ChooseDefaultInstallFolder();
    void StartMirrorProbe();

    // Pipeline start, pause and restart.
    // Claims the install folder, then starts a run.
    bool StartPipeline(bool showPause, bool restoreBar);
    // Starts a run in the claimed folder when there is room for the rest of the installation.
    bool StartRun(bool showPause, bool restoreBar);
    bool HasRoomFor();
    // Makes, checks and locks the install folder (the run's worker clears earlier runs'
    // leftovers before it writes); on a problem
    // tells the player which folder and why and returns false (offering Continue on a restart).
    bool ClaimInstallFolder(bool restart);
    // Pauses the installation and stops `run`. A pause of the player offers Continue whatever
    // failed before it; the pause of a failed run leaves the buttons to its restart.
    void PauseInstallation(const std::shared_ptr<PipelineJob>& run, bool byPlayer);
    void StopRun(const std::shared_ptr<PipelineJob>& run);
    void ResetIdleButtons();
    // The free space fell below what the rest of the download needs: the run stops.
    void StopForSpace();
    void WriteChannelKey();
    class WorkerCount;
    void RunEnded(PipelineJob& run);
    // How a failed run ends: it pauses, the next run takes the next mirror when `nextMirror`,
    // and it starts again after the back-off. Nothing when the run is no longer the current one
    // or was stopped (a Pause, the space stop, the end) before its failure was taken up: a
    // stopped run never acts again.
    void FailRun(const std::shared_ptr<PipelineJob>& run, bool nextMirror);
    // The failure of `run` is taken up: the player's commands so far, or nothing when the run
    // may no longer act (see FailRun).
    std::optional<int> TakeUpFailure(const std::shared_ptr<PipelineJob>& run);
    // `actionsSeen`: what TakeUpFailure gave; a command of the player since calls it off.
    void RestartAfterFailure(const std::shared_ptr<PipelineJob>& run, int actionsSeen);
    // A command of the player: the back-off starts afresh and a waiting restart is called off.
    void PlayerActed();
    // Counts a local failure (the reason names it); true once it has happened kLocalFailureLimit
    // times in a row, when the player has been told and the restarts stop.
    bool RepeatedLocalFailure(const std::u16string& reason);
    void ForgetLocalFailures();

    // The workers.
    void RunPackageWorker(std::shared_ptr<PipelineJob> run);
    void RunDataWorker(std::shared_ptr<PipelineJob> run);
    // The unpacking beside the package download for this run (inactive when it cannot be had).
    std::unique_ptr<PackageOverlap> StartOverlap(PipelineJob& run, const ReleaseCheckList& release,
                                                 ISevenZipCallback* progress);
    bool ChooseRunMirror(PipelineJob& run);
    StageDeadline MirrorShare(PipelineJob& run, const StageDeadline& stage, size_t mirrorsLeft);
    bool PrepareRelease(PipelineJob& run);
    bool FetchVersion(PipelineJob& run, const StageDeadline& stage);
    // The "networkBad" question; OK opens the download page.
    void AskNetworkBad();
    // Fetches the mirror's manifest and, when the publisher's key signed it and it signs the
    // check list just fetched, attaches it to `fetched`. False otherwise.
    bool AttachSignedManifest(PipelineJob& run, const std::u16string& base,
                              const std::u16string& version, ReleaseCheckList& fetched);
    bool VerifyDataFiles(const std::shared_ptr<PipelineJob>& run, const std::string& k5Path,
                         const std::string& dataPath);
    // A data file failed its check: record, delete, pause and restart (on the next mirror after
    // its second failure on the same one, or at once when the release's signature does not vouch
    // for it). `keptIndex` is its kept size, or -1.
    void FailVerification(const std::shared_ptr<PipelineJob>& run, const std::string& name,
                          const std::string& path, int keptIndex, const char* firstRecord,
                          const char* secondRecord, ReleaseFileVerdict verdict);
    // After an extraction: a listed data file that the extraction replaced and that fails its
    // hash fails as a verification (deleted, downloaded again); false then.
    bool CheckDataFilesAfterExtraction(const std::shared_ptr<PipelineJob>& run,
                                       const ReleaseCheckList& release,
                                       const FileIdentities& before);
    // The game's start on a thread of its own, and its end on the user-interface thread.
    GameStartSettings GameStartFor() const;
    void GameStartEnded(const GameStart& started);
    // The normalised install folder, with its trailing "/", the one value every part uses.
    std::string InstallFolderPath() const;
    void FinishCheck();

    // Records and reports.
    ReportHandle RecordEvent(RecordSection section, const std::string& errorType = {},
                             const std::string& cdn = {});
    void RecordPipelineError(const std::string& errorType);
    RecordValues CurrentValues() const;

    // Display, from any thread: the values change at once and the view follows on its thread.
    void ShowFinishedLines();
    // Shows a question from any thread and returns the answer (the default answer when the
    // receiver is gone).
    int Ask(const std::u16string& text, const std::u16string& caption, unsigned buttons);
    int Show(const std::u16string& text, const std::u16string& caption, unsigned buttons) override;
    void OpenPage(const std::string& address);
    void Notify(InstallerNotice notice);
    // Whole gigabytes free for `folder`; a read failure is shown and gives nothing.
    std::optional<uint64_t> FreeGB(const std::u16string& folder);
    void ShowFreeSpace(const std::u16string& folder);

    // Progress handlers, on the user-interface thread.
    void OnDownloadProgress(const DownJob& job);
    void CheckSpaceDuringDownload();
    void OnExtractionProgress(uintptr_t wParam);

    uint32_t Ticks() const;
    // A line of the diagnostic log (the engine's log hook, else the debug output).
    void Log(const std::string& line) const;
    std::u16string Text(LanguageKey key) const { return values_->Texts.Text(key); }
    std::shared_ptr<const ReleaseCheckList> Release() const;

    const InstallerDeps deps_;
    // depends on nothing; shared with the report threads
    const std::shared_ptr<ControllerValues> values_ = std::make_shared<ControllerValues>();
    // depends on values_
    EventReports reports_;
    ExtractionMilestones extractionMilestones_;
    DownloadMonitor* monitor_ = nullptr;  // made at Start, when the mirrors are known
    std::unique_ptr<DownloadMonitor> monitorStore_;
    const std::shared_ptr<RateLimit> rateLimit_;
    Engine probeEngine_;  // the probe's and the version fetch's requests

    InstallerView* view_ = nullptr;
    WindowHandle ui_ = nullptr;
    std::thread::id uiThread_;

    // The runs, what is shown, and each run's mirror; each with a lock of its own.
    PipelineRuns runs_;
    // depends on runs_
    InstallerDisplay display_{[this] { return runs_.runsNotEnded(); }};
    MirrorSelection mirrors_;
    StopFlag probeStop_{0};
    StopFlag gameStop_{0};

    // The check list, replaced whole by the first fetch that succeeds.
    mutable std::mutex releaseLock_;
    std::shared_ptr<const ReleaseCheckList> release_ = std::make_shared<ReleaseCheckList>();
    std::u16string listMirror_;  // the mirror the list came from; guarded by releaseLock_
    // The digests of downloaded files, taken by every run's engine as the bytes arrive, so that
    // verification does not read a file again (a lock of its own).
    const std::shared_ptr<ContentNotes> contentNotes_ = std::make_shared<ContentNotes>();

    SharedValue<std::u16string> installFolderField_;
    std::atomic<int32_t> savedProgress_{0};
    KeptSizes keptSizes_{};
    SharedValue<KeptOtherFiles> keptOthers_;

    // An extraction is under way (of this or an earlier run).
    std::atomic<bool> extracting_{false};
    // What the package unpacks to, as its extraction last announced; 0 before.
    std::atomic<uint64_t> unpackedBytes_{0};
    std::mutex finishLock_;
    bool finishDone_ = false;
    // Space warnings are shown once per run.
    int spaceWarnedRun_ = 0;

    // One installation into a folder at a time, across processes.
    InstallFolderLock folderLock_;

    // Identical local failures in a row (extraction); after a few the restarts wait for the player.
    std::mutex localFailureLock_;
    std::u16string lastLocalFailure_;  // guarded by localFailureLock_
    int localFailures_ = 0;            // guarded by localFailureLock_
    // When and in which run each error type was last reported, for the limit on identical
    // reports.
    struct ErrorReport {
        uint32_t tick = 0;
        int run = 0;
    };
    std::mutex errorReportLock_;
    std::map<std::string, ErrorReport> errorReports_;  // guarded by errorReportLock_

    ThreadSet threads_;
};

}  // namespace enqx
