// A message receiver with a thread of its own, the way a window has its message loop: what is
// sent or posted to it is handled there, in order, by the handler it was made with. Send waits
// until its message has been handled (or its handler replied early) and returns the handler's
// result; Post returns at once. The thread is registered as a MessagePump, so that a wait through
// WaitWhileHandlingMessages on it keeps handling sent messages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/message.h"
#include "platform/message_dispatcher.h"

namespace enqx {

class MessageThread : public MessageReceiver {
  public:
    using Handler = MessageHandler;

    explicit MessageThread(Handler handler);
    // Closes the thread (see Close).
    ~MessageThread() override;
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // After Close nothing is handled: Send returns 0 at once and Post returns false.
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t SendCall(std::function<intptr_t()> call) override;
    bool PostCall(std::function<void()> call) override;

    // Handles what is still queued, then ends the thread and waits for it (so not from the
    // handler). Called again, it returns at once.
    void Close();
    // How many messages have been handled so far.
    uint64_t handled() const;

  private:
    void Wake();
    void Run();

    MessageDispatcher dispatcher_;
    std::mutex wakeLock_;
    std::condition_variable woken_;
    bool wakeUp_ = false;  // guarded by wakeLock_
    std::thread thread_;
};

}  // namespace enqx
