// Start-up, commands, the display and the user-interface messages of the controller; the pipeline
// is in pipeline.cpp.
#include "installer/installer_controller.h"

#include <sys/stat.h>

#include <cerrno>

#include "config/channel_key.h"
#include "config/text_format.h"
#include "down/curl_requests.h"
#include "extract/extract_progress.h"
#include "installer/error_types.h"
#include "installer/free_space.h"
#include "installer/game_launch.h"
#include "installer/install_folder.h"
#include "installer/mirror_choice.h"
#include "installer/pipeline_job.h"
#include "installer/registry_marks.h"
#include "installer/report_context.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "report/identification.h"

namespace enqx {
namespace {

// How long Quit and Play wait for their report before the process ends. Reports go out in order,
// so the wait also covers every report still queued ahead; it is bounded so that a slow or silent
// statistics service never holds the window.
constexpr std::chrono::milliseconds kEndReportWait{3000};

// The answer a question gets when nobody can see it.
int DefaultAnswer(unsigned buttons) {
    switch (buttons & 0xF) {
        case MB_OKCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

}  // namespace

InstallerController::InstallerController(InstallerDeps deps)
    : deps_(std::move(deps)),
      reports_(std::make_shared<ControllerReportContext>(values_), deps_.reports),
      extractionMilestones_(
          *values_, [this](RecordSection event) { reports_.ReportEvent(static_cast<int>(event)); },
          [this] { return Ticks(); }),
      rateLimit_(std::make_shared<RateLimit>(deps_.speedLimit)),
      probeEngine_(deps_.engineHooks) {}

InstallerController::~InstallerController() {
    Shutdown();
}

uint32_t InstallerController::Ticks() const {
    return deps_.engineHooks.ticks ? deps_.engineHooks.ticks() : GetTickCount();
}

void InstallerController::Log(const std::string& line) const {
    if (deps_.engineHooks.log)
        deps_.engineHooks.log(line);
    else
        OutputDebugText(line);
}

std::shared_ptr<const ReleaseCheckList> InstallerController::Release() const {
    std::lock_guard guard(releaseLock_);
    return release_;
}

// ---- Start-up ----

void InstallerController::Start(InstallerView& view, WindowHandle ui) {
    view_ = &view;
    ui_ = ui;
    uiThread_ = std::this_thread::get_id();
    // The view follows the display on this thread, in the order the values changed.
    display_.Attach([this, ui] {
        return ui->PostCall([this] {
            if (view_)
                display_.RunQueued(*view_);
        });
    });
    LoadConfiguration();
    const ServerConfig& config = values_->ServerConfig;
    monitorStore_ = std::make_unique<DownloadMonitor>(
        values_->Texts, std::array<std::string, 3>{MirrorFragment(Utf16ToUtf8(config.domainurl)),
                                                   MirrorFragment(Utf16ToUtf8(config.domainurl2)),
                                                   MirrorFragment(Utf16ToUtf8(config.sourceip))});
    monitor_ = monitorStore_.get();
    StartMirrorProbe();
    ChooseDefaultInstallFolder();
    SaveWindowMark(RegistryStore(deps_.registryRoot),
                   WindowMarkNumber(reinterpret_cast<uintptr_t>(ui)));
    values_->OsName.Set(GetOsName());

    view.ShowButtons(display_.shown());
    view.SetBar(BarId::Download, display_.downloadBar());
    view.SetBar(BarId::Extraction, display_.extractionBar());
    for (StatusLine line :
         {StatusLine::Status, StatusLine::Size, StatusLine::Speed, StatusLine::RemainingTime})
        view.SetStatusLine(line, u"", true);
    view.SetInstallFolder(installFolderField_.Get());
    ShowFreeSpace(installFolderField_.Get());
    // The window appears once the launch report has been sent or has failed.
    reports_.ReportLaunch();
}

void InstallerController::LoadConfiguration() {
    std::u16string configErrorText;
    if (LoadLanguageTexts(deps_.programFolder, values_->Texts, deps_.language)) {
        configErrorText = Text(LanguageKey::configError);
    } else {
        Ask(u"config language error!", u"tips", MB_OK);
        configErrorText = u"config file error!";
    }
    const bool configured =
        deps_.serverConfigData.empty()
            ? LoadServerConfig(deps_.programFolder, values_->ServerConfig, values_->ProbeMirrorUrls)
            : LoadServerConfigFromData(deps_.programFolder, deps_.serverConfigData,
                                       values_->ServerConfig, values_->ProbeMirrorUrls);
    if (!configured)
        Ask(configErrorText, u"tips", MB_OK);
}

void InstallerController::StartMirrorProbe() {
    const MirrorUrls mirrors = values_->ProbeMirrorUrls.Get();
    threads_.Start([this, mirrors] {
        const std::string chosen = ProbeMirrors(
            mirrors,
            [this](const std::string& url, const StopFlag* cancel) {
                return ProbeUrl(probeEngine_, url, cancel);
            },
            &probeStop_);
        mirrors_.SetChosen(Utf8ToUtf16(chosen));
    });
}

void InstallerController::ChooseDefaultInstallFolder() {
    const std::u16string chosen =
        Utf8ToUtf16(DefaultInstallFolder(*deps_.volumes, Text(LanguageKey::downPath)));
    const std::u16string folder = NormaliseInstallFolder(chosen).value_or(chosen);
    SaveInstallFolderMark(RegistryStore(deps_.registryRoot), folder);
    // Only the last level: the run creates the whole path when it starts.
    ::mkdir(Utf16ToUtf8(folder).c_str(), 0755);
    installFolderField_.Set(folder);
}

// ---- Commands ----

void InstallerController::Install() {
    if (!display_.Offers(BigButton::Install) || !display_.layout().agreementTicked)
        return;
    // The one check of the folder, for every front end: the installation goes exactly where
    // the normalised folder says, or nowhere.
    const std::optional<std::u16string> folder = NormaliseInstallFolder(installFolderField_.Get());
    if (!folder) {
        // Every Install the player presses is an event, refused or not.
        RecordEvent(RecordSection::Install);
        Ask(values_->Texts.Text(LanguageKey::folderNotUsable, installFolderField_.Get()), u"tips",
            MB_OK);
        Notify(InstallerNotice::FolderUnusable);
        return;
    }
    installFolderField_.Set(*folder);
    view_->SetInstallFolder(*folder);
    PlayerActed();
    // From here on the one install folder of every part: the workers, the records, the shortcut.
    values_->InstallFolder.Set(*folder);
    // The progress record goes into the folder only once the folder is known to be safe and ours.
    if (!ClaimInstallFolder(false)) {
        RecordEvent(RecordSection::Install);
        return;
    }
    const std::u16string temporary = *folder + u"tmp_download";
    std::string recordFolder = deps_.recordFolder;
    if (!recordFolder.empty() && recordFolder.back() == '/')
        recordFolder.pop_back();
    values_->ProgressRecordPath.Set(
        ProgressRecordPathFor(recordFolder.empty() ? temporary : Utf8ToUtf16(recordFolder)));
    CreateProgressRecord(values_->ProgressRecordPath.Get());
    // The Install report carries the channel id, so it is read before the event is recorded.
    WriteChannelKey();
    StartRun(true, false);
    // Recorded whether or not the run could start.
    RecordEvent(RecordSection::Install);
}

void InstallerController::Pause() {
    if (!display_.Offers(BigButton::Pause))
        return;
    // The run is stopped before the command counts: a failure taken up in between sees either
    // the stop or the command, and so never starts a run behind the pause.
    PauseInstallation(runs_.current(), true);
    PlayerActed();
}

void InstallerController::Continue() {
    if (!display_.Offers(BigButton::Continue))
        return;
    PlayerActed();
    // A run refused for lack of space leaves Continue and the space message, the truth: nothing
    // downloads, and Continue tries again once there is room.
    if (StartPipeline(true, true))
        values_->State.store(InstallerState::Downloading);
    RecordEvent(RecordSection::Continue);
}

void InstallerController::Play() {
    if (!display_.Offers(BigButton::Play))
        return;
    RecordEvent(RecordSection::Play).WaitFor(kEndReportWait);
    if (state() != InstallerState::Finished)
        return;
    // The installer ends only once the game runs; until then Play cannot be pressed twice.
    display_.ShowButton(BigButton::Play, false);
    view_->SetStatusLine(StatusLine::Status, Text(LanguageKey::gameStarting), true);
    const std::string folder = InstallFolderPath();
    const GameStartSettings settings = GameStartFor();
    const bool threadMade = threads_.Start([this, folder, settings] {
        // Making the game's prefix may take a minute: the player is told, not left with a window
        // that seems to hang.
        const auto preparing = [this] {
            const std::u16string line = Text(LanguageKey::gamePreparing);
            display_.Queue([line](InstallerView& view) {
                view.SetStatusLine(StatusLine::Status, line, true);
            });
        };
        const GameStart started = deps_.launchGame
                                      ? deps_.launchGame(folder, settings, preparing, &gameStop_)
                                      : StartGame(folder, settings, preparing, &gameStop_);
        ui_->PostCall([this, started] { GameStartEnded(started); });
    });
    if (!threadMade)
        GameStartEnded({GameStartResult::LauncherFailed, "", 0});
}

GameStartSettings InstallerController::GameStartFor() const {
    GameStartSettings settings = PlayerGameStartSettings(deps_.desktop);
    if (deps_.runner)
        settings.runner = *deps_.runner;
    settings.output = deps_.gameOutput;
    settings.firstSeconds = deps_.gameFirstSeconds;
    return settings;
}

void InstallerController::GameStartEnded(const GameStart& started) {
    if (started.result == GameStartResult::Started) {
        view_->EndProcess(0);
        return;
    }
    if (started.result == GameStartResult::Stopped)
        return;
    // What failed, and the path the player's message names.
    const char* errorType = error_type::kLauncherFailed;
    LanguageKey text = LanguageKey::gameStartFailed;
    std::u16string named = Utf8ToUtf16(started.runner);
    switch (started.result) {
        case GameStartResult::LauncherMissing:
            errorType = error_type::kLauncherMissing;
            text = LanguageKey::gameMissing;
            named = values_->InstallFolder.Get();
            break;
        case GameStartResult::NoRunner:
            errorType = error_type::kNoRunner;
            text = LanguageKey::gameNoRunner;
            named = Utf8ToUtf16(PlayerSettingsPath(deps_.desktop));
            break;
        case GameStartResult::RunnerUnusable:
            errorType = error_type::kRunnerUnusable;
            text = LanguageKey::gameRunnerUnusable;
            break;
        case GameStartResult::PrefixFailed:
            errorType = error_type::kPrefixFailed;
            text = LanguageKey::gamePrefixFailed;
            break;
        case GameStartResult::RunnerFailed:
            errorType = error_type::kRunnerFailed;
            break;
        default:  // a launcher started directly
            named = Utf8ToUtf16(LauncherPath(InstallFolderPath()));
            break;
    }
    RecordEvent(RecordSection::Error, errorType);
    ShowFinishedLines();
    display_.ShowButton(BigButton::Play, true);
    Ask(values_->Texts.Text(text, named), u"tips", MB_OK);
    Notify(InstallerNotice::GameNotStarted);
}

void InstallerController::ToggleAgreement() {
    if (state() != InstallerState::Idle)
        return;
    display_.ChangeLayout([](ButtonLayout& layout) {
        layout.agreementTicked = !layout.agreementTicked;
        layout.shown = BigButton::Install;
        layout.enabled = layout.agreementTicked;
    });
}

void InstallerController::SetInstallFolderField(const std::u16string& folder) {
    // Never while a run can still write into the folder shown.
    if (!display_.shown().folderEditable)
        return;
    installFolderField_.Set(folder);
    view_->SetInstallFolder(folder);
    ShowFreeSpace(folder);
}

void InstallerController::Quit() {
    std::u16string question;
    switch (state()) {
        case InstallerState::Downloading:
        case InstallerState::Paused:
            question = FormatText(Text(LanguageKey::quit2),
                                  {TextArg::Int(values_->DownloadPercent.load())});
            break;
        case InstallerState::SwitchingMirror:
        case InstallerState::Finished:
            question = Text(LanguageKey::quit1);
            break;
        default:
            question = Text(LanguageKey::quit);
            break;
    }
    if (Ask(question, u"tips", MB_YESNO) != IDYES)
        return;
    // The report usually needs a moment; the player should not wait long for the window to go.
    RecordEvent(RecordSection::Quit).WaitFor(kEndReportWait);
    view_->EndProcess(0);
}

void InstallerController::SetSpeedLimit(uint64_t bytesPerSecond) {
    rateLimit_->SetRate(bytesPerSecond);
}

void InstallerController::Shutdown() {
    runs_.Close();
    probeStop_.store(1);
    gameStop_.store(1);
    mirrors_.Wake();
    StopRun(runs_.current());
    threads_.JoinAll();
}

// ---- Records ----

RecordValues InstallerController::CurrentValues() const {
    return CurrentRecordValues(*values_, display_.extractionBar().position, Ticks());
}

ReportHandle InstallerController::RecordEvent(RecordSection section, const std::string& errorType,
                                              const std::string& cdn) {
    RecordValues record = CurrentValues();
    record.errorType = errorType;
    record.cdn = cdn;
    WriteProgressRecord(values_->ProgressRecordPath.Get(), section, record);
    return reports_.ReportEvent(static_cast<int>(section));
}

void InstallerController::RecordPipelineError(const std::string& errorType) {
    // The record is always written. Within one run every failure is reported (three mirrors
    // failing alike are three facts); a failure identical to one of an earlier run goes out at
    // most once per window, so a restart loop cannot flood the statistics service.
    const uint32_t now = Ticks();
    const std::shared_ptr<PipelineJob> current = runs_.current();
    const int run = current ? current->number : 0;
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
    if (report) {
        RecordEvent(RecordSection::Error, errorType);
        return;
    }
    RecordValues record = CurrentValues();
    record.errorType = errorType;
    WriteProgressRecord(values_->ProgressRecordPath.Get(), RecordSection::Error, record);
}

// ---- Display ----

// The last progress report came before the last bytes: the finished installation shows the whole
// size as downloaded and no speed or time left.
void InstallerController::ShowFinishedLines() {
    const double totalMB = Release()->TotalSizeMB;
    const std::u16string status = Text(LanguageKey::downloadTip);
    const std::u16string size = FormatText(Text(LanguageKey::fileSize1),
                                           {TextArg::Double(totalMB), TextArg::Double(totalMB)});
    display_.Queue([status, size](InstallerView& view) {
        view.SetStatusLine(StatusLine::Status, status, true);
        view.SetStatusLine(StatusLine::Size, size, true);
        view.SetStatusLine(StatusLine::Speed, u"", false);
        view.SetStatusLine(StatusLine::RemainingTime, u"", false);
    });
}

int InstallerController::Ask(const std::u16string& text, const std::u16string& caption,
                             unsigned buttons) {
    Question question{text, caption, buttons};
    if (std::this_thread::get_id() == uiThread_)
        return view_->Ask(question);
    if (!ui_)
        return DefaultAnswer(buttons);
    // The question goes by value: a sender may be let go early, before the box has closed.
    const intptr_t answer = ui_->SendCall(
        [this, question] { return view_ ? static_cast<intptr_t>(view_->Ask(question)) : 0; });
    return answer == 0 ? DefaultAnswer(buttons) : static_cast<int>(answer);
}

int InstallerController::Show(const std::u16string& text, const std::u16string& caption,
                              unsigned buttons) {
    return Ask(text, caption, buttons);
}

void InstallerController::OpenPage(const std::string& address) {
    display_.Queue([address](InstallerView& view) { view.OpenPage(address); });
}

void InstallerController::Notify(InstallerNotice notice) {
    display_.Queue([notice](InstallerView& view) { view.Notify(notice); });
}

std::optional<uint64_t> InstallerController::FreeGB(const std::u16string& folder) {
    std::optional<uint64_t> gigabytes = FreeSpaceGB(*deps_.volumes, Utf16ToUtf8(folder));
    if (!gigabytes) {
        const int error = errno;
        Ask(Text(LanguageKey::readSpaceError) + u"-" + Utf8ToUtf16(std::to_string(error)),
            u"result", MB_OK);
    }
    return gigabytes;
}

void InstallerController::ShowFreeSpace(const std::u16string& folder) {
    const uint64_t gigabytes = FreeGB(folder).value_or(0);
    view_->SetFreeSpaceLine(
        FormatText(Text(LanguageKey::totalSpace), {TextArg::Unsigned(gigabytes)}));
}

// ---- User-interface messages ----

void InstallerController::RunOnThreadOf(WindowHandle ui, std::function<void()> call) {
    ui->SendCall([call = std::move(call)] {
        call();
        return intptr_t{0};
    });
}

intptr_t InstallerController::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_DOWN_PROGRESS:
            // The record is the sender's and valid only during this call: copy it at once.
            if (wParam != 0 && lParam == 999 && view_)
                OnDownloadProgress(*reinterpret_cast<const DownJob*>(wParam));
            return 0;
        case WM_DECOMPRESS_PROGRESS:
            if (lParam == kDecompressProgressTag)
                OnExtractionProgress(wParam);
            return 1;
        default:
            return 0;
    }
}

void InstallerController::OnDownloadProgress(const DownJob& job) {
    const std::shared_ptr<const ReleaseCheckList> release = Release();
    MonitorInputs inputs;
    for (size_t i = 0; i < inputs.keptSizes.size(); ++i)
        inputs.keptSizes[i] = keptSizes_[i].load();
    inputs.keptOthers = keptOthers_.Get();
    inputs.totalSizeMB = release->TotalSizeMB;
    inputs.savedProgress = savedProgress_.load();
    const MonitorUpdate update = monitor_->Update(job, inputs, values_->AverageSpeedKB.load());
    if (update.displayed) {
        values_->DownloadPercent.store(update.downloadPercent);
        values_->AverageSpeedKB.store(update.averageSpeedKB);
        view_->SetStatusLine(StatusLine::Status, update.status, true);
        if (update.speed)
            view_->SetStatusLine(StatusLine::Speed, *update.speed, true);
        if (update.remaining)
            view_->SetStatusLine(StatusLine::RemainingTime, *update.remaining, true);
        view_->SetStatusLine(StatusLine::Size, update.size, true);
        if (update.barPosition)
            display_.SetDownloadBar(*update.barPosition);
        for (int indicator : update.indicators)
            view_->EnableMilestone(indicator);
        if (update.hideRemaining)
            view_->SetStatusLine(StatusLine::RemainingTime, u"", false);
        for (int i = 0; i < update.milestoneEvents; ++i)
            RecordEvent(RecordSection::Downloaded, {}, Utf16ToUtf8(update.cdn));
    }
    CheckSpaceDuringDownload();
}

void InstallerController::CheckSpaceDuringDownload() {
    const int run = runs_.count();
    // Each warning is given once per run: a modal box per progress report would bury the player.
    if (spaceWarnedRun_ == run)
        return;
    const std::optional<uint64_t> gigabytes = FreeSpaceGB(*deps_.volumes, InstallFolderPath());
    if (!gigabytes) {
        spaceWarnedRun_ = run;
        Ask(Text(LanguageKey::readSpaceError) + u"-" + Utf8ToUtf16(std::to_string(errno)),
            u"result", MB_OK);
        return;
    }
    const double total = Release()->TotalSizeMB;
    const double done = monitor_->doneMB();
    if (total > 0 && done > 0 && (total - done) * 0.0009765625 > static_cast<double>(*gigabytes)) {
        spaceWarnedRun_ = run;
        StopForSpace();
        Ask(Text(LanguageKey::SpaceNotEnough1), u"tips", MB_OK);
    }
}

void InstallerController::OnExtractionProgress(uintptr_t wParam) {
    const DecompressProgressMessage progress(wParam);
    unpackedBytes_.store(progress.total());
    const float total = static_cast<float>(progress.total() >> 20);
    const float completed = static_cast<float>(progress.completed() >> 20);
    // Below 1 MiB in all there is no whole percentage; the bar keeps its place.
    if (total > 0) {
        const float percent = completed / total * 100.0f;
        if (percent >= 0 && percent <= 100)
            display_.SetExtractionBar(static_cast<int32_t>(percent), -1);
    }
    extractionMilestones_.WriteExtractionMilestone(display_.extractionBar().position);
}

}  // namespace enqx
