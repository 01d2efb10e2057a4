// The bookkeeping of a message receiver whose messages are handled on one thread of its own (a
// window's thread, a MessageThread): one queue of the messages and calls sent and posted to it,
// in the order they came; the replies their senders wait for, early replies, and closing. The
// receiver itself only wakes its thread when something was queued and runs HandleNext there.
//
// The dispatcher is also the message pump of its thread, so that a wait there through
// WaitWhileHandlingMessages keeps handling what other threads send.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/message_pump.h"

namespace enqx {

using MessageHandler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

class MessageDispatcher : private MessagePump {
  public:
    // `handler` handles the messages; `wake` asks the receiver's thread to run HandleNext soon.
    // It is called with the dispatcher's lock held (so it must not call back into the
    // dispatcher), and not again until HandleNext has started.
    MessageDispatcher(MessageHandler handler, std::function<void()> wake);
    ~MessageDispatcher() override;
    MessageDispatcher(const MessageDispatcher&) = delete;
    MessageDispatcher& operator=(const MessageDispatcher&) = delete;

    // Makes the calling thread the one that handles messages, and the dispatcher its pump.
    void Attach();
    // Undoes Attach; on that thread.
    void Detach();

    // From any thread. A Send or SendCall from the handling thread itself runs at once, as a
    // window's sends to itself do; from elsewhere it waits until its message was handled (or the
    // handler replied early). Refused ones return 0 or false at once.
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t SendCall(std::function<intptr_t()> call);
    bool PostCall(std::function<void()> call);

    // On the handling thread: handles the message or call queued first. When more wait, the
    // thread is woken again for them, one wake for each, so that a flood of posts never starves
    // the thread's other work.
    void HandleNext();
    // Refuses what comes from now on; what is queued is still handled.
    void StopAccepting();
    // Nothing is accepted any more and nothing is left to handle.
    bool Drained() const;
    // Refuses what comes from now on and drops what is queued: waiting senders get 0 at once,
    // queued posts and calls are discarded unrun.
    void Close();
    // How many queued messages and calls have been handled so far.
    uint64_t handled() const;

  private:
    struct Reply {
        intptr_t result = 0;
        bool done = false;
    };
    struct Entry {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        std::function<intptr_t()> call;  // set for a call, in place of the message
        Reply* reply = nullptr;          // the waiting sender's; null for a post
    };
    intptr_t SendEntry(Entry entry);
    bool PostEntry(Entry entry);
    bool QueueLocked(Entry entry);  // lock_ held
    intptr_t Run(Entry& entry);
    // Runs `entry` and answers its sender unless that was done early.
    void Handle(Entry entry);
    void Complete(Reply& reply, intptr_t result);  // lock_ held
    void ReplyToCurrentSender() override;
    void HandleWaitingSentMessages() override;

    const MessageHandler handler_;
    const std::function<void()> wake_;
    mutable std::mutex lock_;
    std::condition_variable replied_;
    std::deque<Entry> queue_;
    std::thread::id owner_;  // the handling thread
    bool accepting_ = true;
    bool closed_ = false;  // what is queued was dropped; nothing more is handled
    bool wakePending_ = false;
    uint64_t handled_ = 0;
    Reply* current_ = nullptr;  // the sender of what is being handled; handling thread only
};

}  // namespace enqx
