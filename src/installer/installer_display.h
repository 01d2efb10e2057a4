// What the installer's view shows, kept so that any thread can change it: the big button's
// layout, the two bars, and the calls queued for the view. The values change at once; the view
// follows on the user-interface thread, where the queued calls run in order. One lock.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "installer/installer_view.h"

namespace enqx {

// The layout as shown: the buttons as set, and the folder field editable only with Install shown
// and no run left that could still write into the folder it had.
ButtonLayout ShownLayout(ButtonLayout set, int runsNotEnded);

class InstallerDisplay {
  public:
    // `runsNotEnded` counts the runs whose workers have not all ended.
    explicit InstallerDisplay(std::function<int()> runsNotEnded);

    // `post` asks the user-interface thread to run the queued calls (RunQueued); false when the
    // thread can no longer be reached. Until then calls only queue.
    void Attach(std::function<bool()> post);

    void ChangeLayout(const std::function<void(ButtonLayout&)>& change);
    void ShowButton(BigButton button, bool enabled);
    // The view gets the layout again: what is shown may change without a change of the buttons
    // (the runs still ending decide whether the folder field is editable).
    void ShowLayoutAgain();
    ButtonLayout layout() const;  // as set
    // `button` is shown and can be pressed: its command may act.
    bool Offers(BigButton button) const;
    ButtonLayout shown() const;  // as shown (ShownLayout)

    // A bar keeps its position when asked for one outside 0..100, and its style for a negative
    // style.
    void SetDownloadBar(int32_t position);
    void SetDownloadBarStyle(int32_t style);
    void SetExtractionBar(int32_t position, int32_t style);
    BarValues downloadBar() const;
    BarValues extractionBar() const;

    void Queue(std::function<void(InstallerView&)> call);
    // On the user-interface thread.
    void RunQueued(InstallerView& view);

  private:
    void QueueBar(BarId bar);
    // Asks the user-interface thread to run the queued calls, unless it was asked already.
    void PostQueued();

    const std::function<int()> runsNotEnded_;
    mutable std::mutex lock_;
    std::function<bool()> post_;
    ButtonLayout layout_;
    BarValues downloadBar_;
    BarValues extractionBar_;
    std::vector<std::function<void(InstallerView&)>> calls_;
    bool posted_ = false;
};

}  // namespace enqx
