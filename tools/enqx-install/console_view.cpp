/*
 * Keeps the status texts and bar percentages under one mutex and rebuilds one status text on every
 * change. On a terminal that text rewrites a single line; otherwise a plain line is printed only
 * when a percentage or the Status text changes. Say ends a pending terminal line before printing
 * its own. Notify and EndProcess record an outcome and wake WaitForOutcome, which hands each
 * outcome out once.
 */
#include "console_view.h"

#include "platform/message_box.h"
#include "platform/text.h"

namespace enqx::tool {

void ConsoleView::SetStatusLine(StatusLine line, const std::u16string& text, bool visible) {
    std::lock_guard guard(lock_);
    lines_[line] = visible ? Utf16ToUtf8(text) : std::string();
    ShowStatus();
}

void ConsoleView::SetBar(BarId bar, const BarValues& values) {
    std::lock_guard guard(lock_);
    // A negative position or an unchanged one causes no redraw.
    if (values.position < 0 || bars_[bar] == values.position)
        return;
    bars_[bar] = values.position;
    ShowStatus();
}

void ConsoleView::ShowStatus() {
    std::string composed;
    // operator[] inserts 0 for a bar never set, so that bar is left out. With download 40 and
    // Status "x", the text is "download 40%  |  x".
    const int downloaded = bars_[BarId::Download];
    const int extracted = bars_[BarId::Extraction];
    if (downloaded > 0)
        composed = "download " + std::to_string(downloaded) + "%";
    if (extracted > 0)
        composed +=
            (composed.empty() ? "" : ", ") + ("unpacking " + std::to_string(extracted) + "%");
    for (StatusLine line :
         {StatusLine::Status, StatusLine::Size, StatusLine::Speed, StatusLine::RemainingTime}) {
        const std::string& text = lines_[line];
        if (!text.empty())
            composed += (composed.empty() ? "" : "  |  ") + text;
    }
    if (composed.empty())
        return;
    if (terminal_) {
        // Rewritten in place, the rest of the previous text cleared.
        std::fprintf(out_, "\r%s\x1b[K", composed.c_str());
        // Marks the line as unended, so the next Say or outcome first moves to a new line.
        statusPending_ = true;
    } else {
        // In a log a line per percentage step or status text is enough; the speed and sizes of
        // the moment ride along.
        std::string key = std::to_string(downloaded) + "/" + std::to_string(extracted) + "/" +
                          lines_[StatusLine::Status];
        if (key != shownKey_) {
            shownKey_ = std::move(key);
            std::fprintf(out_, "%s\n", composed.c_str());
        }
    }
    std::fflush(out_);
}

// Takes no lock itself; Say and SetOutcome call it with lock_ held.
void ConsoleView::EndStatusLine() {
    if (statusPending_)
        std::fputc('\n', out_);
    statusPending_ = false;
}

void ConsoleView::Say(const std::string& text) {
    std::lock_guard guard(lock_);
    EndStatusLine();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void ConsoleView::SetFreeSpaceLine(const std::u16string& text) {
    // The conversion runs outside the lock, and the lock is released before Say, which takes it
    // again.
    std::string line = Utf16ToUtf8(text);
    {
        std::lock_guard guard(lock_);
        if (line.empty() || line == freeSpaceLine_)
            return;
        freeSpaceLine_ = line;
    }
    Say(line);
}

int ConsoleView::Ask(const Question& question) {
    // Only a message that informs gets its OK; a question gets the answer that starts nothing
    // outside the tool (no browser, no quitting).
    int answer = IDOK;
    const char* said = "OK";
    // The low four bits select the button set; any set other than these two gets IDOK.
    if ((question.buttons & 0xF) == MB_OKCANCEL) {
        answer = IDCANCEL;
        said = "Cancel";
    } else if ((question.buttons & 0xF) == MB_YESNO) {
        answer = IDNO;
        said = "No";
    }
    Say("[" + Utf16ToUtf8(question.caption) + "] " + Utf16ToUtf8(question.text) + " -> " + said);
    return answer;
}

void ConsoleView::OpenPage(const std::string& address) {
    Say("page: " + address);
}

// Restarting only prints a line and records no outcome, so a waiter keeps waiting.
void ConsoleView::Notify(InstallerNotice notice) {
    switch (notice) {
        case InstallerNotice::Finished:
            SetOutcome(Outcome::Finished);
            break;
        case InstallerNotice::ReleaseUnknown:
            SetOutcome(Outcome::ReleaseUnknown);
            break;
        case InstallerNotice::NotEnoughSpace:
            SetOutcome(Outcome::NotEnoughSpace);
            break;
        case InstallerNotice::FolderUnusable:
            SetOutcome(Outcome::FolderUnusable);
            break;
        case InstallerNotice::RestartsUsedUp:
            SetOutcome(Outcome::RestartsUsedUp);
            break;
        case InstallerNotice::GameNotStarted:
            SetOutcome(Outcome::GameNotStarted);
            break;
        case InstallerNotice::Restarting:
            Say("the run failed; starting again");
            break;
    }
}

void ConsoleView::EndProcess(int code) {
    {
        std::lock_guard guard(lock_);
        // Stored before the outcome is set, so a caller woken by Ended reads the code through
        // endCode.
        endCode_ = code;
    }
    SetOutcome(Outcome::Ended);
}

void ConsoleView::SetOutcome(Outcome outcome) {
    std::lock_guard guard(lock_);
    EndStatusLine();
    std::fflush(out_);
    // The first outcome stays until it is taken; only Ended replaces one already pending, for
    // example Finished followed by Ended leaves Ended.
    if (!outcome_ || outcome == Outcome::Ended)
        outcome_ = outcome;
    changed_.notify_all();
}

std::optional<Outcome> ConsoleView::WaitForOutcome(const std::function<bool()>& interrupted) {
    std::unique_lock guard(lock_);
    // interrupted is checked under lock_ whenever the condition wakes, which is why Wake exists.
    changed_.wait(guard, [&] { return outcome_.has_value() || interrupted(); });
    std::optional<Outcome> outcome = outcome_;
    // Cleared so each outcome is returned once and the next call waits for a new one.
    outcome_.reset();
    return outcome;
}

void ConsoleView::Wake() {
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

int ConsoleView::endCode() const {
    std::lock_guard guard(lock_);
    return endCode_;
}

}  // namespace enqx::tool
