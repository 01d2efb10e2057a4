// The controller's records, questions and display: the progress record and its events, the
// status lines, the free-space line, and the progress messages of the downloads and of the
// extraction.
#include <algorithm>
#include <cerrno>

#include "config/text_format.h"
#include "extract/extract_progress.h"
#include "installer/free_space.h"
#include "installer/installer_controller.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace enqx {
namespace {

// The answer a question gets when nobody can see it.
int DefaultAnswer(unsigned buttons) {
    // Only the low four bits hold the button set. OK/Cancel defaults to Cancel, Yes/No to No, and
    // every other set to OK.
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

uint32_t InstallerController::Ticks() const {
    // A hook can replace the tick source, for example in tests; without one, the platform's tick
    // count is used.
    return deps_.engineHooks.ticks ? deps_.engineHooks.ticks() : GetTickCount();
}

void InstallerController::Log(const std::string& line) const {
    // Without a log hook, lines go to the debug output.
    if (deps_.engineHooks.log)
        deps_.engineHooks.log(line);
    else
        OutputDebugText(line);
}

std::string InstallerController::InstallFolderPath() const {
    return Utf16ToUtf8(values_->InstallFolder.Get());
}

// ---- Records ----

RecordValues InstallerController::CurrentValues() const {
    // Combines the shared install values with the extraction bar's current position and the
    // current tick.
    return CurrentRecordValues(*values_, display_.extractionBar().position, Ticks());
}

void InstallerController::WriteRecord(RecordSection section, const std::string& errorType,
                                      const std::string& cdn) {
    RecordValues record = CurrentValues();
    // The caller's error type and CDN replace whatever the current values hold, even when they are
    // empty.
    record.errorType = errorType;
    record.cdn = cdn;
    WriteProgressRecord(values_->ProgressRecordPath.Get(), section, record);
    // The listener is told only after the record file has been written.
    if (deps_.eventRecorded)
        deps_.eventRecorded(section, errorType);
}

ReportHandle InstallerController::RecordEvent(RecordSection section, const std::string& errorType,
                                              const std::string& cdn) {
    WriteRecord(section, errorType, cdn);
    // The section's numeric value serves as the event code passed to reports_.
    return reports_.ReportEvent(static_cast<int>(section));
}

// ---- Display ----

// The last progress report came before the last bytes: the finished installation shows the whole
// size as downloaded and no speed or time left.
void InstallerController::ShowFinishedLines() {
    // The size line gets totalMB as both the done and the total amount, so it reads as complete.
    const double totalMB = Release()->TotalSizeMB;
    const std::u16string status = Text(LanguageKey::downloadTip);
    const std::u16string size = FormatText(Text(LanguageKey::fileSize1),
                                           {TextArg::Double(totalMB), TextArg::Double(totalMB)});
    // Everything is captured by value, because the queued call runs later against the view.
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
    // On the UI thread the view is asked directly; from any other thread the question goes through
    // ui_.
    if (std::this_thread::get_id() == uiThread_)
        return view_->Ask(question);
    // With no window to send to, the default answer is returned in place of asking.
    if (!ui_)
        return DefaultAnswer(buttons);
    // The question goes by value: a sender may be let go early, before the box has closed.
    const intptr_t answer = ui_->SendCall(
        [this, question] { return view_ ? static_cast<intptr_t>(view_->Ask(question)) : 0; });
    // A result of 0, which is also what comes back when view_ is gone by then, is replaced by the
    // default answer.
    return answer == 0 ? DefaultAnswer(buttons) : static_cast<int>(answer);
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
        // errno is saved at once, before building the text or asking can change it.
        const int error = errno;
        Ask(Text(LanguageKey::readSpaceError) + u"-" + Utf8ToUtf16(std::to_string(error)),
            u"result", MB_OK);
    }
    return gigabytes;
}

void InstallerController::ShowFreeSpace(const std::u16string& folder) {
    // When the free space cannot be read, the error box is shown first and the line then reads 0
    // GB.
    const uint64_t gigabytes = FreeGB(folder).value_or(0);
    view_->SetFreeSpaceLine(
        FormatText(Text(LanguageKey::totalSpace), {TextArg::Unsigned(gigabytes)}));
}

// ---- User-interface messages ----

void InstallerController::RunOnThreadOf(WindowHandle ui, std::function<void()> call) {
    // The call is moved into the sent function, which always reports 0.
    ui->SendCall([call = std::move(call)] {
        call();
        return intptr_t{0};
    });
}

intptr_t InstallerController::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        // Only a non-zero record with lParam 999 and a live view is handled. Every message returns
        // 0 except extraction progress, which returns 1.
        case WM_DOWN_PROGRESS:
            // The record is the sender's and valid only during this call: copy it at once.
            if (wParam != 0 && lParam == 999 && view_)
                OnDownloadProgress(*reinterpret_cast<const DownJob*>(wParam));
            return 0;
        case WM_DECOMPRESS_PROGRESS:
            // Extraction progress is acted on only when lParam carries kDecompressProgressTag.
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
    // The shared counters are read one by one into a snapshot, so the monitor works on plain
    // values.
    for (size_t i = 0; i < inputs.keptSizes.size(); ++i)
        inputs.keptSizes[i] = shared_.keptSizes[i].load();
    inputs.keptOthers = shared_.keptOthers.Get();
    inputs.totalSizeMB = release->TotalSizeMB;
    inputs.savedProgress = savedProgress_.load();
    // The subtraction is unsigned 32-bit, so a tick wrap still gives the right span: start
    // 4294967000 and now 296 give 592 ms.
    inputs.runMilliseconds = Ticks() - values_->StartTick.load();
    // The previous average speed goes in with the job and the inputs, and the monitor returns the
    // next one.
    const MonitorUpdate update = monitor_->Update(job, inputs, values_->AverageSpeedKB.load());
    if (update.displayed) {
        // The percentage is remembered each time it changes, so a kill loses at most one.
        const bool changed =
            values_->DownloadPercent.exchange(update.downloadPercent) != update.downloadPercent;
        if (changed && state() != InstallerState::Finished)
            RememberInstallation();
        values_->AverageSpeedKB.store(update.averageSpeedKB);
        // A report of a run that was stopped a moment ago changes no line: nothing moves now.
        const bool moving = state() == InstallerState::Downloading;
        if (moving)
            view_->SetStatusLine(StatusLine::Status, update.status, true);
        if (update.speed && moving)
            view_->SetStatusLine(StatusLine::Speed, *update.speed, true);
        if (update.remaining && moving)
            view_->SetStatusLine(StatusLine::RemainingTime, *update.remaining, true);
        // The size line, the bar, the milestone indicators and the records are updated even when
        // the run is not moving.
        view_->SetStatusLine(StatusLine::Size, update.size, true);
        if (update.barPosition)
            display_.SetDownloadBar(*update.barPosition);
        for (int indicator : update.indicators)
            view_->EnableMilestone(indicator);
        if (update.hideRemaining && moving)
            view_->SetStatusLine(StatusLine::RemainingTime, u"", false);
        // One Downloaded record is written for each milestone this update reached.
        for (int i = 0; i < update.milestoneEvents; ++i)
            RecordEvent(RecordSection::Downloaded, {}, Utf16ToUtf8(update.cdn));
    }
    // The space check runs on every report, whether or not anything was displayed.
    CheckSpaceDuringDownload();
}

void InstallerController::CheckSpaceDuringDownload() {
    // The run count tells runs apart, so each new run may warn once again.
    const int run = runs_.count();
    // Each warning is given once per run: a modal box per progress report would bury the player.
    if (spaceWarnedRun_ == run)
        return;
    const std::optional<uint64_t> gigabytes = FreeSpaceGB(*deps_.volumes, InstallFolderPath());
    if (!gigabytes) {
        // The run is marked before asking, so it gets no second warning whatever the answer.
        spaceWarnedRun_ = run;
        Ask(Text(LanguageKey::readSpaceError) + u"-" + Utf8ToUtf16(std::to_string(errno)),
            u"result", MB_OK);
        return;
    }
    const double total = Release()->TotalSizeMB;
    const double done = monitor_->doneMB();
    // 0.0009765625 is 1/1024 and turns the remaining MB into GB. With 20480 MB in total and 10240
    // done, 10 GB remain, so fewer than 10 GB free stops the download.
    if (total > 0 && done > 0 && (total - done) * 0.0009765625 > static_cast<double>(*gigabytes)) {
        spaceWarnedRun_ = run;
        // The download is stopped before the box opens, so it does not keep writing while the box
        // waits.
        StopForSpace();
        Ask(Text(LanguageKey::SpaceNotEnough1), u"tips", MB_OK);
    }
}

void InstallerController::ShowNothingMoving() {
    // Clearing the stored average lets the next speed estimate start from zero.
    values_->AverageSpeedKB.store(0);
    view_->SetStatusLine(StatusLine::Speed, Text(LanguageKey::fileSize), true);
    view_->SetStatusLine(StatusLine::RemainingTime, Text(LanguageKey::estimatedTimeUnknown), true);
}

void InstallerController::ShowRunBeginning() {
    // monitor_ may be absent; the lines are reset either way.
    if (monitor_)
        monitor_->NewRun();
    values_->AverageSpeedKB.store(0);
    view_->SetStatusLine(StatusLine::Status, Text(LanguageKey::downloadTip1), true);
    view_->SetStatusLine(StatusLine::Speed, u"", true);
    view_->SetStatusLine(StatusLine::RemainingTime, u"", true);
}

void InstallerController::OnFileRemoved(const std::string& name) {
    if (!monitor_)
        return;
    monitor_->Forget(name);
    const double totalMB = Release()->TotalSizeMB;
    // The percentage is recomputed from what the monitor still counts after forgetting the file.
    const int32_t percent = monitor_->Percent(totalMB);
    values_->DownloadPercent.store(percent);
    // The saved progress can only be lowered here, never raised.
    savedProgress_.store(std::min(savedProgress_.load(), percent));
    display_.SetDownloadBar(percent);
    view_->SetStatusLine(
        StatusLine::Size,
        FormatText(Text(LanguageKey::fileSize1),
                   {TextArg::Double(monitor_->doneMB()), TextArg::Double(totalMB)}),
        true);
}

void InstallerController::OnExtractionProgress(uintptr_t wParam) {
    const DecompressProgressMessage progress(wParam);
    shared_.unpackedBytes.store(progress.total());
    // Shifting by 20 turns bytes into whole MiB, so a total below 1 MiB becomes 0.
    const float total = static_cast<float>(progress.total() >> 20);
    const float completed = static_cast<float>(progress.completed() >> 20);
    // Below 1 MiB in all there is no whole percentage; the bar keeps its place.
    if (total > 0) {
        // For example, 300 of 1200 MiB gives 25.
        const float percent = completed / total * 100.0f;
        // Values outside 0 to 100 leave the bar unchanged.
        if (percent >= 0 && percent <= 100)
            display_.SetExtractionBar(static_cast<int32_t>(percent), -1);
    }
    // The milestone is written on every message with the bar's current position, whether or not
    // the bar moved.
    extractionMilestones_.WriteExtractionMilestone(display_.extractionBar().position);
}

}  // namespace enqx
