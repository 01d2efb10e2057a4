/*
 * Holds the big button's layout, the two bars' values and a queue of view calls under one mutex,
 * so that any thread can change what is shown while the view catches up on the user-interface
 * thread. A change stores the value and then queues a call that reads the current value when it
 * runs. PostQueued asks the attached `post` function for one run per batch, and RunQueued takes
 * the batch and clears `posted_`, so the next change posts again. Until Attach is called, calls
 * only pile up; Attach then posts them.
 */
#include "installer/installer_display.h"

namespace enqx {

ButtonLayout ShownLayout(ButtonLayout set, int runsNotEnded) {
    // For example, with Install shown and one run still ending the field is locked, and with Pause
    // shown it is locked whatever the count.
    set.folderEditable = set.shown == BigButton::Install && runsNotEnded == 0;
    return set;
}

InstallerDisplay::InstallerDisplay(std::function<int()> runsNotEnded)
    : runsNotEnded_(std::move(runsNotEnded)) {}

void InstallerDisplay::Attach(std::function<bool()> post) {
    {
        std::lock_guard guard(lock_);
        post_ = std::move(post);
    }
    PostQueued();
}

void InstallerDisplay::ChangeLayout(const std::function<void(ButtonLayout&)>& change) {
    {
        std::lock_guard guard(lock_);
        // `change` runs under `lock_`, which is not recursive, so it must not call back into this
        // object. ShowLayoutAgain follows only after the lock is released, because Queue takes the
        // lock again.
        change(layout_);
    }
    ShowLayoutAgain();
}

void InstallerDisplay::ShowLayoutAgain() {
    // shown() is evaluated when the call runs, so the folder field follows `runsNotEnded_` at that
    // moment rather than when it was queued.
    Queue([this](InstallerView& view) { view.ShowButtons(shown()); });
}

void InstallerDisplay::ShowButton(BigButton button, bool enabled) {
    ChangeLayout([button, enabled](ButtonLayout& layout) {
        layout.shown = button;
        layout.enabled = enabled;
    });
}

ButtonLayout InstallerDisplay::layout() const {
    std::lock_guard guard(lock_);
    return layout_;
}

bool InstallerDisplay::Offers(BigButton button) const {
    const ButtonLayout set = layout();
    return set.shown == button && set.enabled;
}

ButtonLayout InstallerDisplay::shown() const {
    return ShownLayout(layout(), runsNotEnded_());
}

void InstallerDisplay::SetDownloadBar(int32_t position) {
    // A position such as 101 or -1 leaves the bar unchanged and queues nothing.
    if (position < 0 || position > 100)
        return;
    {
        std::lock_guard guard(lock_);
        downloadBar_.position = position;
    }
    QueueBar(BarId::Download);
}

void InstallerDisplay::SetDownloadBarStyle(int32_t style) {
    {
        std::lock_guard guard(lock_);
        downloadBar_.style = style;
    }
    QueueBar(BarId::Download);
}

void InstallerDisplay::SetExtractionBar(int32_t position, int32_t style) {
    {
        std::lock_guard guard(lock_);
        // Each part is checked on its own: (-1, 2) changes only the style and still queues a
        // redraw.
        if (position >= 0 && position <= 100)
            extractionBar_.position = position;
        if (style >= 0)
            extractionBar_.style = style;
    }
    QueueBar(BarId::Extraction);
}

BarValues InstallerDisplay::downloadBar() const {
    std::lock_guard guard(lock_);
    return downloadBar_;
}

BarValues InstallerDisplay::extractionBar() const {
    std::lock_guard guard(lock_);
    return extractionBar_;
}

void InstallerDisplay::QueueBar(BarId bar) {
    // The view gets the bar's values as they are when the call runs, so a burst of changes shows
    // its last state.
    Queue([this, bar](InstallerView& view) {
        view.SetBar(bar, bar == BarId::Download ? downloadBar() : extractionBar());
    });
}

void InstallerDisplay::Queue(std::function<void(InstallerView&)> call) {
    {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    PostQueued();
}

void InstallerDisplay::PostQueued() {
    std::function<bool()> post;
    {
        std::lock_guard guard(lock_);
        // One post runs every call queued until it runs.
        if (posted_ || !post_ || calls_.empty())
            return;
        // The flag is set before `post` is called outside the lock, so concurrent Queue calls in
        // the meantime add to this batch instead of posting again.
        posted_ = true;
        post = post_;
    }
    // When the thread cannot be reached, the calls stay queued and the cleared flag lets a later
    // Queue or Attach try again.
    if (!post()) {
        std::lock_guard guard(lock_);
        posted_ = false;
    }
}

void InstallerDisplay::RunQueued(InstallerView& view) {
    std::vector<std::function<void(InstallerView&)>> calls;
    {
        std::lock_guard guard(lock_);
        // The batch is run outside the lock, because queued calls such as QueueBar's read the bars
        // through `lock_`. Clearing `posted_` in the same step means a call queued during the loop
        // posts a new run.
        calls.swap(calls_);
        posted_ = false;
    }
    for (auto& call : calls)
        call(view);
}

}  // namespace enqx
