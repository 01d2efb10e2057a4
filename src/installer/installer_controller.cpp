// The controller's start-up and the player's commands.
#include "installer/installer_controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "config/channel_key.h"
#include "config/text_format.h"
#include "down/curl_requests.h"
#include "extract/extract_progress.h"
#include "installer/error_types.h"
#include "installer/free_space.h"
#include "installer/game_launch.h"
#include "installer/install_folder.h"
#include "installer/last_installation.h"
#include "installer/mirror_choice.h"
#include "installer/registry_marks.h"
#include "installer/report_context.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/text.h"
#include "report/identification.h"

namespace enqx {
namespace {

// How long Quit and Play wait for their report before the process ends. Reports go out in order,
// so the wait also covers every report still queued ahead; it is bounded so that a slow or silent
// statistics service never holds the window.
constexpr std::chrono::milliseconds kEndReportWait{3000};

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
    ResumeLastInstallation();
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

void InstallerController::ResumeLastInstallation() {
    if (deps_.stateFolder.empty())
        return;
    const std::optional<LastInstallation> last = ReadLastInstallation(deps_.stateFolder);
    if (!last)
        return;
    // Only an installation whose download folder is still there: one the player deleted starts
    // afresh, in the default folder.
    const std::optional<std::u16string> folder = NormaliseInstallFolder(last->folder);
    if (!folder || !IsFolder(Utf16ToUtf8(*folder) + "tmp_download"))
        return;
    installFolderField_.Set(*folder);
    values_->InstallFolder.Set(*folder);
    UseProgressRecordFor(*folder);
    const int32_t progress = std::min(last->progress, 99);
    savedProgress_.store(progress);
    values_->DownloadPercent.store(progress);
    values_->State.store(InstallerState::Paused);
    display_.SetDownloadBarStyle(1);
    display_.SetDownloadBar(progress);
    // The player agreed to the licence before this installation began.
    display_.ChangeLayout([](ButtonLayout& layout) {
        layout.agreementTicked = true;
        layout.shown = BigButton::Continue;
        layout.enabled = true;
    });
}

void InstallerController::RememberInstallation() {
    SaveLastInstallation(deps_.stateFolder,
                         {values_->InstallFolder.Get(), values_->DownloadPercent.load()});
}

void InstallerController::UseProgressRecordFor(const std::u16string& folder) {
    const std::u16string temporary = folder + u"tmp_download";
    std::string recordFolder = deps_.recordFolder;
    if (!recordFolder.empty() && recordFolder.back() == '/')
        recordFolder.pop_back();
    values_->ProgressRecordPath.Set(
        ProgressRecordPathFor(recordFolder.empty() ? temporary : Utf8ToUtf16(recordFolder)));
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
    UseProgressRecordFor(*folder);
    CreateProgressRecord(values_->ProgressRecordPath.Get());
    values_->DownloadPercent.store(0);
    RememberInstallation();
    // The Install report carries the channel id, so it is read before the event is recorded.
    WriteChannelKey();
    StartRun(true, false);
    // Recorded whether or not the run could start.
    RecordEvent(RecordSection::Install);
}

void InstallerController::Pause() {
    if (!display_.Offers(BigButton::Pause))
        return;
    // A failure of the run reported before this moment and not yet taken up finds the run
    // stopped, and a waiting restart is called off: nothing runs behind the pause.
    PauseInstallation(true);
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
    const int32_t percent = values_->DownloadPercent.load();
    switch (state()) {
        case InstallerState::Finished:
            break;  // nothing is lost: no question
        case InstallerState::Downloading:
        case InstallerState::Paused:
        case InstallerState::SwitchingMirror:
            // Every byte downloaded, only the checks or the unpacking left: almost complete.
            question = percent >= 100
                           ? Text(LanguageKey::quit1)
                           : FormatText(Text(LanguageKey::quit2), {TextArg::Int(percent)});
            break;
        default:
            question = Text(LanguageKey::quit);
            break;
    }
    if (!question.empty() && Ask(question, u"tips", MB_YESNO) != IDYES)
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
    restartWaiting_.store(false);
    probeStop_.store(1);
    gameStop_.store(1);
    mirrors_.Wake();
    StopRun(runs_.current());
    threads_.JoinAll();
}

}  // namespace enqx
