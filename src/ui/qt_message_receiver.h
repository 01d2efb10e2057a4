// The message receiver of the window's thread: what other threads send or post to it is handled
// on the Qt event loop by the handler it was made with (the controller's HandleMessage). Send
// waits until its message has been handled; a Send from the window's thread itself is handled at
// once. The receiver is also that thread's message pump, so a wait of the window's thread through
// WaitWhileHandlingMessages keeps serving the threads that send to it.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/message.h"
#include "platform/message_pump.h"

namespace enqx::ui {

class QtMessageReceiver : public QObject, public MessageReceiver, private MessagePump {
    Q_OBJECT
  public:
    using Handler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

    // Made on the window's thread, whose pump it becomes.
    explicit QtMessageReceiver(Handler handler);
    // Closes the receiver (see Close).
    ~QtMessageReceiver() override;

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // After Close nothing more is handled: senders waiting now and later get 0 at once, Post
    // returns false. The window's thread may then wait for the threads that send to it.
    void Close();

  private:
    struct Reply {
        intptr_t result = 0;
        bool done = false;
    };
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        Reply* reply;
    };
    // Handles every sent message waiting now; on the window's thread.
    void HandleSent();
    void Handle(const Message& m);
    void Complete(Reply& reply, intptr_t result);  // lock_ held
    void ReplyToCurrentSender() override;
    void HandleWaitingSentMessages() override;

    const Handler handler_;
    std::mutex lock_;
    std::condition_variable handled_;
    std::deque<Message> sent_;
    bool closed_ = false;
    bool drainQueued_ = false;
    Reply* current_ = nullptr;  // the sender of the message being handled; window thread only
};

}  // namespace enqx::ui
