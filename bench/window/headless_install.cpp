// The installer controller with no window: the same start-up, Install at once, and at Finished
// "install-ms N" (Install to Finished) and "peak-rss-kib N". Its user-interface thread is a
// MessageThread and its view does nothing, so it is what the window's installation costs without
// the window.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "installer/installer_controller.h"
#include "platform/message_thread.h"

namespace {

class QuietView : public enqx::InstallerView {
  public:
    void ShowButtons(const enqx::ButtonLayout&) override {}
    void SetBar(enqx::BarId, const enqx::BarValues&) override {}
    void SetStatusLine(enqx::StatusLine, const std::u16string&, bool) override {}
    void EnableMilestone(int) override {}
    void SetInstallFolder(const std::u16string&) override {}
    void SetFreeSpaceLine(const std::u16string&) override {}
    int Ask(const enqx::Question& question) override {
        std::fprintf(stderr, "question asked\n");
        // Refuses yes/no questions and accepts all others, printing to standard error so that a
        // run which asked anything shows it.
        return (question.buttons & 0xF) == enqx::MB_YESNO ? enqx::IDNO : enqx::IDOK;
    }
    void OpenPage(const std::string&) override {}
    void Notify(enqx::InstallerNotice notice) override {
        if (notice != enqx::InstallerNotice::Finished)
            return;
        // Finished is set under the lock before waiters are woken, so WaitForFinish sees it
        // whether it arrives before or during the wait.
        std::lock_guard guard(lock_);
        finished_ = true;
        changed_.notify_all();
    }
    void EndProcess(int) override {}

    void WaitForFinish() {
        std::unique_lock guard(lock_);
        // The predicate returns at once if Finished came first, and it ignores spurious wake-ups.
        changed_.wait(guard, [this] { return finished_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;
};

long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

}  // namespace

int main() {
    QuietView view;
    enqx::InstallerController controller;
    // Every message posted to this thread goes to the controller.
    enqx::MessageThread ui([&controller](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return controller.HandleMessage(message, wParam, lParam);
    });
    enqx::InstallerController::RunOnThreadOf(&ui, [&] { controller.Start(view, &ui); });
    // The clock starts only after the Start call has returned, so install-ms does not include
    // start-up.
    const auto start = std::chrono::steady_clock::now();
    enqx::InstallerController::RunOnThreadOf(&ui, [&] { controller.Install(); });
    view.WaitForFinish();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("install-ms %lld\npeak-rss-kib %ld\n", static_cast<long long>(elapsed.count()),
                PeakResidentKiB());
    // The controller is shut down while its message thread is still running.
    controller.Shutdown();
    ui.Close();
    return 0;
}
