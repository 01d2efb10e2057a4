// What the installer shows, as values: the controller computes every figure and text, and the
// view (the window, the console tool, a test recorder) only puts them on screen. Every method is
// called on the user-interface thread, the thread whose message receiver the controller was
// started with.
#pragma once

#include <cstdint>
#include <string>

namespace enqx {

// The four large buttons share one place; exactly one of them is shown.
enum class BigButton { Install, Pause, Continue, Play };

struct ButtonLayout {
    BigButton shown = BigButton::Install;
    bool enabled = true;          // the shown button can be pressed
    bool folderEditable = true;   // the install-folder field and its browse button
    bool agreementTicked = true;  // the agreement check box

    bool operator==(const ButtonLayout&) const = default;
};

enum class BarId { Download, Extraction };

// A picture progress bar: position 0..100 and its image style (1 and 2 are the two colour sets;
// 0 the style it starts with).
struct BarValues {
    int32_t position = 0;
    int32_t style = 0;

    bool operator==(const BarValues&) const = default;
};

// The four status lines under the picture.
enum class StatusLine { Status, Size, Speed, RemainingTime };

// A message box: text, caption and buttons (MessageBoxButtons); the answer is a
// MessageBoxAnswer.
struct Question {
    std::u16string text;
    std::u16string caption;
    unsigned buttons = 0;
};

// Moments the front ends may want to act on besides the display.
enum class InstallerNotice {
    Finished,        // everything installed; Play is offered
    ReleaseUnknown,  // no mirror gave the release's version or check list; Install is back
    NotEnoughSpace,  // the install drive cannot hold the installation; nothing was started
    Restarting,      // a failed run is being started again
    RestartsUsedUp,  // the configured number of restarts is used up; the installation is paused
    // The install folder cannot be used (it names no absolute folder, another installation runs
    // into it, other users may change it, it cannot be made or written, its paths are too long,
    // another user owns it, an item of the package cannot be placed in it); a message said which
    // and why, and nothing was started.
    FolderUnusable,
    // Play could not start the game; a message said why, and Play is offered again.
    GameNotStarted,
};

class InstallerView {
  public:
    virtual ~InstallerView() = default;

    virtual void ShowButtons(const ButtonLayout& layout) = 0;
    virtual void SetBar(BarId bar, const BarValues& values) = 0;
    // A finished text; `visible` false hides the line.
    virtual void SetStatusLine(StatusLine line, const std::u16string& text, bool visible) = 0;
    // Milestone indicator 0..3 (10, 30, 70 and 100 percent downloaded) becomes enabled.
    virtual void EnableMilestone(int index) = 0;
    // The install-folder field's text, and the free-space line below it.
    virtual void SetInstallFolder(const std::u16string& folder) = 0;
    virtual void SetFreeSpaceLine(const std::u16string& text) = 0;
    // Shows a modal message box and returns the button pressed.
    virtual int Ask(const Question& question) = 0;
    // Opens a web page in the user's browser (an http or https address).
    virtual void OpenPage(const std::string& address) = 0;
    virtual void Notify(InstallerNotice notice) = 0;
    // The installer is done (quit confirmed or the game started): the process ends with `code`.
    virtual void EndProcess(int code) = 0;
};

}  // namespace enqx
