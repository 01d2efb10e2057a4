// The installer controller: the whole installation without a window. It takes the player's
// commands, chooses and starts the runs (run.h) and takes up what they report, and keeps what the
// view shows: the buttons, the bars, the status lines, the questions. It owns the values the
// window shows and the runs work on, the configuration, the language texts, the event reports.
//
// Files: installer_controller.cpp (start-up and the commands), controller_runs.cpp (the runs:
// starting, pausing, failures and restarts, the finish), controller_display.cpp (records, the
// progress messages, questions and status lines).
//
// Threads: the commands, Start and HandleMessage run on the user-interface thread, the thread of
// the message receiver given to Start; the engine sends its progress there, the extraction posts
// there, every call of the view is made there, and every report of a run is taken up there. The
// mirror probe, the runs' workers, the restart waits and the stop helpers run on threads of their
// own, which the controller joins in Shutdown.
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
#include "installer/extraction_milestones.h"
#include "installer/folder_guard.h"
#include "installer/installer_commands.h"
#include "installer/installer_deps.h"
#include "installer/installer_display.h"
#include "installer/installer_view.h"
#include "installer/mirror_selection.h"
#include "installer/pipeline_runs.h"
#include "installer/run.h"
#include "installer/run_shared.h"
#include "installer/thread_set.h"
#include "platform/message.h"
#include "platform/message_box.h"
#include "platform/shared_value.h"
#include "report/event_report.h"
#include "verify/release_check_list.h"

namespace enqx {

class InstallerController : public InstallerCommands, private RunServices, private RunListener {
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
    // The big button and the agreement as the view is being told to show them.
    ButtonLayout buttons() const { return display_.shown(); }
    // A failed run waits for its restart.
    bool restartWaiting() const { return restartWaiting_.load(); }

  private:
    // Start-up.
    void LoadConfiguration();
    void ChooseDefaultInstallFolder();
    // The installation started last and not finished is offered again: its folder, its bar and
    // Continue.
    void ResumeLastInstallation();
    // Remembers the installation under way with the percentage shown, for the next start.
    void RememberInstallation();
    // The progress record of the installation into `folder`.
    void UseProgressRecordFor(const std::u16string& folder);
    void StartMirrorProbe();
    // The game's start on a thread of its own, and its end on the user-interface thread.
    GameStartSettings GameStartFor() const;
    void GameStartEnded(const GameStart& started);

    // The runs (controller_runs.cpp).
    // Claims the install folder, then starts a run.
    bool StartPipeline(bool showPause, bool restoreBar);
    // Starts a run in the claimed folder when there is room for the rest of the installation.
    bool StartRun(bool showPause, bool restoreBar);
    // Whether the install drive holds the rest of the installation; `unpacked` (when not null)
    // receives the unpacked size of the package counted, when its end header told it.
    bool HasRoomFor(std::optional<uint64_t>* unpacked = nullptr);
    // Bytes still to be written for the installation: every listed file less what of it is on
    // disk, plus the unpacked package (its declared size, else its packed size) until extracted.
    uint64_t RemainingBytes(const ReleaseCheckList& release, std::optional<uint64_t> unpacked);
    // The unpacked size the current release's package declared, once a run has learnt it.
    std::optional<uint64_t> DeclaredUnpackedBytes() const;
    // Tells the player how much more the release needs than the drive has free.
    void AskForSpace(uint64_t needed, uint64_t unpacked, uint64_t free);
    // Makes, checks and locks the install folder (the run clears earlier runs' leftovers before it
    // writes); on a problem tells the player which folder and why and returns false (offering
    // Continue on a restart).
    bool ClaimInstallFolder(bool restart);
    // Pauses the installation and stops the current run. A pause of the player offers Continue
    // whatever failed before it; the pause of a failed run leaves the buttons to its restart.
    void PauseInstallation(bool byPlayer);
    void StopRun(const std::shared_ptr<Run>& run);
    void ResetIdleButtons();
    // The free space fell below what the rest of the download needs: the run stops.
    void StopForSpace();
    void WriteChannelKey();
    // A command of the player: the back-off starts afresh and a waiting restart is called off.
    void PlayerActed();
    // What the runs report (RunListener, from any thread): each is taken up on the
    // user-interface thread, and only while the run may still act (PipelineRuns::MayAct).
    void PartDone(const std::shared_ptr<Run>& run, RunPart part) override;
    void Failed(const std::shared_ptr<Run>& run, RunFailure failure) override;
    void ReleaseUnknown(const std::shared_ptr<Run>& run, ReleaseMissing why) override;
    void PackageDeclared(const std::shared_ptr<Run>& run, uint64_t unpackedBytes) override;
    void Ended(Run& run) override;
    // Runs `take` on the user-interface thread if `run` may still act then.
    void TakeUp(const std::shared_ptr<Run>& run, std::function<void()> take);
    void TakeUpFailure(const RunFailure& failure);
    // The failed run's successor starts after the back-off, unless a command of the player comes
    // first or the restarts are used up. `waitsForMirror`: the status line says so, and when.
    void RestartAfterFailure(bool waitsForMirror);
    // Counts a local failure (the reason names it); true once it has happened kLocalFailureLimit
    // times in a row, when the player has been told and the restarts stop.
    bool RepeatedLocalFailure(const std::u16string& reason);
    // Removes what an earlier run unpacked ahead into the install folder's staging folder.
    void RemoveEarlierStaging();
    void ForgetLocalFailures();
    // The "networkBad" question; OK opens the download page.
    void AskNetworkBad();
    void FinishCheck();

    // What the runs ask of the controller (RunServices, from any thread).
    void RecordError(const std::string& errorType, const std::string& mirror) override;
    void SetExtractionBar(int32_t position, int32_t style) override;
    void FileRemoved(const std::string& name) override;
    int Show(const std::u16string& text, const std::u16string& caption, unsigned buttons) override;

    // Records, questions and the display (controller_display.cpp).
    // Writes the event's section of the progress record (and tells the observer); RecordEvent
    // also reports it.
    void WriteRecord(RecordSection section, const std::string& errorType = {},
                     const std::string& cdn = {});
    ReportHandle RecordEvent(RecordSection section, const std::string& errorType = {},
                             const std::string& cdn = {});
    RecordValues CurrentValues() const;
    // Display, from any thread: the values change at once and the view follows on its thread.
    void ShowFinishedLines();
    // Shows a question from any thread and returns the answer (the default answer when the
    // receiver is gone).
    int Ask(const std::u16string& text, const std::u16string& caption, unsigned buttons);
    void OpenPage(const std::string& address);
    void Notify(InstallerNotice notice);
    // Whole gigabytes free for `folder`; a read failure is shown and gives nothing.
    std::optional<uint64_t> FreeGB(const std::u16string& folder);
    void ShowFreeSpace(const std::u16string& folder);
    // Progress handlers, on the user-interface thread.
    void OnDownloadProgress(const DownJob& job);
    void CheckSpaceDuringDownload();
    void OnExtractionProgress(uintptr_t wParam);
    // Nothing downloads (a pause, a failure, the space stop): the speed is zero and the time left
    // unknown. On the user-interface thread.
    void ShowNothingMoving();
    // A run begins: no speed and no estimate until it has gone for a second.
    void ShowRunBeginning();
    // A file that failed its check was deleted: the percentage, the bar and the size line drop.
    void OnFileRemoved(const std::string& name);

    // The normalised install folder, with its trailing "/", the one value every part uses.
    std::string InstallFolderPath() const;
    uint32_t Ticks() const;
    // A line of the diagnostic log (the engine's log hook, else the debug output).
    void Log(const std::string& line) const;
    std::u16string Text(LanguageKey key) const { return values_->Texts.Text(key); }
    std::shared_ptr<const ReleaseCheckList> Release() const { return shared_.release.Get(); }

    const InstallerDeps deps_;
    // What the runs share with the controller; depends on nothing.
    RunShared shared_;
    const std::shared_ptr<ControllerValues> values_ = shared_.values;
    PipelineRuns& runs_ = shared_.runs;
    MirrorSelection& mirrors_ = shared_.mirrors;
    // depends on values_
    EventReports reports_;
    ExtractionMilestones extractionMilestones_;
    DownloadMonitor* monitor_ = nullptr;  // made at Start, when the mirrors are known
    std::unique_ptr<DownloadMonitor> monitorStore_;
    const std::shared_ptr<RateLimit> rateLimit_;
    Engine probeEngine_;  // the probe's requests

    InstallerView* view_ = nullptr;
    WindowHandle ui_ = nullptr;
    std::thread::id uiThread_;

    // depends on runs_
    InstallerDisplay display_{[this] { return runs_.runsNotEnded(); }};
    StopFlag probeStop_{0};
    StopFlag gameStop_{0};

    SharedValue<std::u16string> installFolderField_;
    // The unpacked size a run learnt of the package of `release`.
    struct DeclaredPackage {
        std::shared_ptr<const ReleaseCheckList> release;
        uint64_t unpackedBytes = 0;
    };
    SharedValue<DeclaredPackage> declaredPackage_;
    std::atomic<int32_t> savedProgress_{0};

    // The rest is used on the user-interface thread only.
    // A failed run waits for its restart (atomic for the tests' reading).
    std::atomic<bool> restartWaiting_{false};
    bool finishDone_ = false;
    // Space warnings are shown once per run.
    int spaceWarnedRun_ = 0;
    // Identical local failures in a row (extraction); after a few the restarts wait for the
    // player.
    std::u16string lastLocalFailure_;
    int localFailures_ = 0;

    // One installation into a folder at a time, across processes.
    InstallFolderLock folderLock_;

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
