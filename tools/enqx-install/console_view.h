// The installer's view on a console: the status lines as one updating line on a terminal or as
// plain lines otherwise, questions answered as documented in --help, and the outcome that ends
// the tool.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "installer/installer_view.h"

namespace enqx::tool {

enum class Outcome {
    Finished,
    ReleaseUnknown,
    NotEnoughSpace,
    FolderUnusable,
    RestartsUsedUp,
    GameNotStarted,
    Ended
};

class ConsoleView : public InstallerView {
  public:
    // `terminal`: `out` is a terminal, so the status is one line rewritten in place.
    ConsoleView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

    void ShowButtons(const ButtonLayout&) override {}
    void SetBar(BarId bar, const BarValues& values) override;
    void SetStatusLine(StatusLine line, const std::u16string& text, bool visible) override;
    void EnableMilestone(int) override {}
    void SetInstallFolder(const std::u16string&) override {}
    void SetFreeSpaceLine(const std::u16string& text) override;
    int Ask(const Question& question) override;
    void OpenPage(const std::string& address) override;
    void Notify(InstallerNotice notice) override;
    void EndProcess(int code) override;

    // Prints a line of its own, below the status line.
    void Say(const std::string& text);

    // Waits until the installation has an outcome, or until `interrupted` holds when woken.
    std::optional<Outcome> WaitForOutcome(const std::function<bool()>& interrupted);
    void Wake();
    int endCode() const;

  private:
    void ShowStatus();     // lock_ held
    void EndStatusLine();  // lock_ held
    void SetOutcome(Outcome outcome);

    std::FILE* out_;
    const bool terminal_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<StatusLine, std::string> lines_;
    std::map<BarId, int> bars_;
    std::string freeSpaceLine_;
    std::string shownKey_;        // what a plain line was last printed for
    bool statusPending_ = false;  // a terminal status line without its line end is on screen
    std::optional<Outcome> outcome_;
    int endCode_ = 0;
};

}  // namespace enqx::tool
