/*
 * Pairs a MessageDispatcher with a worker thread that sleeps on a flag until the dispatcher's wake
 * sets it, then handles one entry per wake. Close stops new entries, lets the thread drain the
 * queue and leave, joins it, then closes the dispatcher so that later sends return 0.
 */
#include "platform/message_thread.h"

#include <utility>

namespace enqx {

MessageThread::MessageThread(Handler handler)
    : dispatcher_(std::move(handler), [this] { Wake(); }), thread_([this] { Run(); }) {}

MessageThread::~MessageThread() {
    Close();
}

intptr_t MessageThread::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return dispatcher_.Send(message, wParam, lParam);
}

bool MessageThread::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return dispatcher_.Post(message, wParam, lParam);
}

intptr_t MessageThread::SendCall(std::function<intptr_t()> call) {
    return dispatcher_.SendCall(std::move(call));
}

bool MessageThread::PostCall(std::function<void()> call) {
    return dispatcher_.PostCall(std::move(call));
}

void MessageThread::Close() {
    dispatcher_.StopAccepting();
    Wake();
    if (thread_.joinable())
        thread_.join();
    dispatcher_.Close();
}

uint64_t MessageThread::handled() const {
    return dispatcher_.handled();
}

void MessageThread::Wake() {
    {
        std::lock_guard guard(wakeLock_);
        wakeUp_ = true;
    }
    woken_.notify_one();
}

void MessageThread::Run() {
    dispatcher_.Attach();
    for (;;) {
        {
            std::unique_lock guard(wakeLock_);
            // Several wakes collapse into one flag; none is lost, because HandleNext wakes again
            // while entries remain.
            woken_.wait(guard, [this] { return wakeUp_; });
            wakeUp_ = false;
        }
        dispatcher_.HandleNext();
        // The loop ends only after StopAccepting, once the queue is empty.
        if (dispatcher_.Drained())
            break;
    }
    dispatcher_.Detach();
}

}  // namespace enqx
