// The installer with its window: the controller, the receiver of the controller's messages on the
// window's thread, and the window, which sees only the controller's commands. Made on the window's
// thread; they are stopped in an order that keeps every thread safe: the receiver refuses
// messages first, then the controller's threads are waited for, then the window goes.
#pragma once

#include "installer/installer_controller.h"
#include "ui/engvantor_downloader_dlg.h"
#include "ui/qt_message_receiver.h"

namespace enqx::ui {

class WindowSession {
  public:
    WindowSession(SkinImages& skin, InstallerDeps deps, AgreementPage agreementPage,
                  WindowServices services);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // The controller's start-up (texts, configuration, mirror probe, first display, the launch
    // report), then the window's (labels, fitting to the work area). Show the window afterwards.
    void Start();

    EngVantorDownloaderDlg& window() { return window_; }
    InstallerController& controller() { return controller_; }

  private:
    InstallerController controller_;
    // depends on controller_
    QtMessageReceiver receiver_;
    // depends on controller_ (its commands) and is its view
    EngVantorDownloaderDlg window_;
};

}  // namespace enqx::ui
