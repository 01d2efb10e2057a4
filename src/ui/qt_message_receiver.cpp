#include "ui/qt_message_receiver.h"

#include <utility>

namespace enqx::ui {

// Each wake is one queued call on the event loop that handles the next message, in turn with the
// window's other events; Qt drops that call when the receiver goes away first.
QtMessageReceiver::QtMessageReceiver(Handler handler)
    : dispatcher_(std::move(handler), [this] {
          QMetaObject::invokeMethod(
              this, [this] { dispatcher_.HandleNext(); }, Qt::QueuedConnection);
      }) {
    dispatcher_.Attach();
}

QtMessageReceiver::~QtMessageReceiver() {
    Close();
    dispatcher_.Detach();
}

intptr_t QtMessageReceiver::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return dispatcher_.Send(message, wParam, lParam);
}

bool QtMessageReceiver::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return dispatcher_.Post(message, wParam, lParam);
}

intptr_t QtMessageReceiver::SendCall(std::function<intptr_t()> call) {
    return dispatcher_.SendCall(std::move(call));
}

bool QtMessageReceiver::PostCall(std::function<void()> call) {
    return dispatcher_.PostCall(std::move(call));
}

void QtMessageReceiver::Close() {
    dispatcher_.Close();
}

}  // namespace enqx::ui
