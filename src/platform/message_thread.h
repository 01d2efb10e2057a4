// A message receiver with a thread of its own, the way a window has its message loop: what is
// sent or posted to it is handled there, in order, by the handler it was made with. Send waits
// until its message has been handled (or its handler replied early) and returns the handler's
// result; Post returns at once. The thread is registered as a MessagePump, so that a wait through
// WaitWhileHandlingMessages on it keeps handling sent messages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/message.h"
#include "platform/message_pump.h"

namespace enqx {

class MessageThread : public MessageReceiver, private MessagePump {
  public:
    using Handler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

    explicit MessageThread(Handler handler);
    // Closes the thread (see Close).
    ~MessageThread() override;
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // After Close nothing is handled: Send returns 0 at once and Post returns false.
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Handles what is still queued, then ends the thread and waits for it (so not from the
    // handler). Called again, it returns at once.
    void Close();
    // How many messages have been handled so far.
    uint64_t handled() const;

  private:
    struct Reply {
        intptr_t result = 0;
        bool done = false;
    };
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        Reply* reply;  // the waiting sender's; null for a posted message
    };
    bool Queue(const Message& m);
    void Run();
    // Runs the handler for `m` on the thread and answers its sender unless that was done early.
    void Handle(const Message& m);
    void Complete(Reply& reply, intptr_t result);  // lock_ held
    void ReplyToCurrentSender() override;
    void HandleWaitingSentMessages() override;

    const Handler handler_;
    mutable std::mutex lock_;
    std::condition_variable queued_, handledOne_;
    std::deque<Message> queue_;
    bool closing_ = false;
    uint64_t handled_ = 0;
    Reply* current_ = nullptr;  // the sender waiting for the message being handled; thread only
    std::thread thread_;
};

}  // namespace enqx
