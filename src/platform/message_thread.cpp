#include "platform/message_thread.h"

#include <algorithm>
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
    if (tCurrentThread == this) {
        Reply* const outer = current_;
        current_ = nullptr;  // this message has no sender waiting elsewhere
        const intptr_t result = handler_(message, wParam, lParam);
        current_ = outer;
        return result;
    }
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
    SetThreadMessagePump(this);
    std::unique_lock guard(lock_);
    for (;;) {
        queued_.wait(guard, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty())
            break;
        const Message m = queue_.front();
        queue_.pop_front();
        guard.unlock();
        Handle(m);
        guard.lock();
    }
    SetThreadMessagePump(nullptr);
}

void MessageThread::Handle(const Message& m) {
    Reply* const outer = current_;
    current_ = m.reply;
    const intptr_t result = handler_(m.message, m.wParam, m.lParam);
    Reply* const waiting = current_;  // null when the handler replied early
    current_ = outer;
    std::lock_guard guard(lock_);
    ++handled_;
    if (waiting)
        Complete(*waiting, result);
}

void MessageThread::Complete(Reply& reply, intptr_t result) {
    reply.result = result;
    reply.done = true;
    handledOne_.notify_all();
}

void MessageThread::ReplyToCurrentSender() {
    if (!current_)
        return;
    std::lock_guard guard(lock_);
    Complete(*current_, 0);
    current_ = nullptr;
}

void MessageThread::HandleWaitingSentMessages() {
    for (;;) {
        Message m{};
        {
            std::lock_guard guard(lock_);
            const auto sent = std::find_if(queue_.begin(), queue_.end(),
                                           [](const Message& q) { return q.reply != nullptr; });
            if (sent == queue_.end())
                return;
            m = *sent;
            queue_.erase(sent);
        }
        Handle(m);
    }
}

}  // namespace enqx
