// The message receiver of the window's thread: what other threads send or post to it is handled
// on the Qt event loop by the handler it was made with (the controller's HandleMessage). Send
// waits until its message has been handled; a Send from the window's thread itself is handled at
// once. The receiver is also that thread's message pump, so a wait of the window's thread through
// WaitWhileHandlingMessages keeps serving the threads that send to it.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "platform/message.h"
#include "platform/message_dispatcher.h"

namespace enqx::ui {

class QtMessageReceiver : public QObject, public MessageReceiver {
    Q_OBJECT
  public:
    using Handler = MessageHandler;

    // Made on the window's thread, whose pump it becomes.
    explicit QtMessageReceiver(Handler handler);
    // Closes the receiver (see Close).
    ~QtMessageReceiver() override;

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t SendCall(std::function<intptr_t()> call) override;
    bool PostCall(std::function<void()> call) override;

    // After Close nothing more is handled: senders waiting now and later get 0 at once, Post
    // returns false. The window's thread may then wait for the threads that send to it.
    void Close();

  private:
    MessageDispatcher dispatcher_;
};

}  // namespace enqx::ui
