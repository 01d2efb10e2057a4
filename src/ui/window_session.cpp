#include "ui/window_session.h"

namespace enqx::ui {

WindowSession::WindowSession(SkinImages& skin, InstallerDeps deps, AgreementPage agreementPage,
                             WindowServices services)
    : controller_(std::move(deps)),
      receiver_([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
          return controller_.HandleMessage(message, wParam, lParam);
      }),
      window_(skin, controller_, std::move(agreementPage), std::move(services)) {}

WindowSession::~WindowSession() {
    // Worker threads waiting in a Send to this thread get their answer (0) at once, so the
    // controller's threads can be waited for here, while the window they show on still exists.
    receiver_.Close();
    controller_.Shutdown();
}

void WindowSession::Start() {
    controller_.Start(window_, &receiver_);
    window_.Start();
}

}  // namespace enqx::ui
