#include "platform/message_thread.h"

#include <utility>

namespace enqx {
namespace {

// The MessageThread whose thread this is, if any.
thread_local const MessageThread* tCurrentThread = nullptr;

}  // namespace

MessageThread::MessageThread(Handler handler)
    : handler_(std::move(handler)), thread_([this] { Run(); }) {}

MessageThread::~MessageThread() {
    Close();
}

intptr_t MessageThread::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // A Send from the thread itself is handled at once, as a window's sends to itself are.
    if (tCurrentThread == this)
        return handler_(message, wParam, lParam);
    Reply reply;
    if (!Queue({message, wParam, lParam, &reply}))
        return 0;
    std::unique_lock guard(lock_);
    handledOne_.wait(guard, [&] { return reply.done; });
    return reply.result;
}

bool MessageThread::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return Queue({message, wParam, lParam, nullptr});
}

bool MessageThread::Queue(const Message& m) {
    {
        std::lock_guard guard(lock_);
        if (closing_)
            return false;
        queue_.push_back(m);
    }
    queued_.notify_one();
    return true;
}

void MessageThread::Close() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    queued_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

uint64_t MessageThread::handled() const {
    std::lock_guard guard(lock_);
    return handled_;
}

void MessageThread::Run() {
    tCurrentThread = this;
    std::unique_lock guard(lock_);
    for (;;) {
        queued_.wait(guard, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const Message m = queue_.front();
        queue_.pop_front();
        guard.unlock();
        const intptr_t result = handler_(m.message, m.wParam, m.lParam);
        guard.lock();
        ++handled_;
        if (m.reply) {
            m.reply->result = result;
            m.reply->done = true;
            handledOne_.notify_all();
        }
    }
}

}  // namespace enqx
