#include "platform/message_dispatcher.h"

#include <algorithm>
#include <utility>

namespace enqx {

MessageDispatcher::MessageDispatcher(MessageHandler handler, std::function<void()> wake)
    : handler_(std::move(handler)), wake_(std::move(wake)) {}

MessageDispatcher::~MessageDispatcher() {
    Close();
}

void MessageDispatcher::Attach() {
    {
        std::lock_guard guard(lock_);
        owner_ = std::this_thread::get_id();
    }
    SetThreadMessagePump(this);
}

void MessageDispatcher::Detach() {
    if (ThreadMessagePump() == this)
        SetThreadMessagePump(nullptr);
    std::lock_guard guard(lock_);
    owner_ = std::thread::id();
}

intptr_t MessageDispatcher::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendEntry({message, wParam, lParam, nullptr, nullptr});
}

bool MessageDispatcher::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return PostEntry({message, wParam, lParam, nullptr, nullptr});
}

intptr_t MessageDispatcher::SendCall(std::function<intptr_t()> call) {
    if (!call)
        return 0;
    return SendEntry({0, 0, 0, std::move(call), nullptr});
}

bool MessageDispatcher::PostCall(std::function<void()> call) {
    if (!call)
        return false;
    return PostEntry({0, 0, 0,
                      [call = std::move(call)] {
                          call();
                          return intptr_t{0};
                      },
                      nullptr});
}

// A refused entry is destroyed only after the lock is let go: what a call holds may, when it is
// freed, post to this receiver again.
intptr_t MessageDispatcher::SendEntry(Entry entry) {
    Reply reply;
    std::unique_lock guard(lock_);
    if (owner_ == std::this_thread::get_id()) {
        if (closed_)
            return 0;
        guard.unlock();
        Reply* const outer = current_;
        current_ = nullptr;  // nobody waits elsewhere for this one
        const intptr_t result = Run(entry);
        current_ = outer;
        return result;
    }
    entry.reply = &reply;
    if (!QueueLocked(std::move(entry)))
        return 0;
    replied_.wait(guard, [&] { return reply.done; });
    return reply.result;
}

bool MessageDispatcher::PostEntry(Entry entry) {
    std::lock_guard guard(lock_);
    return QueueLocked(std::move(entry));
}

bool MessageDispatcher::QueueLocked(Entry entry) {
    if (!accepting_)
        return false;
    queue_.push_back(std::move(entry));
    // Woken while the lock is held, so that a receiver closing at the same time never goes away
    // between the entry being queued and its thread being woken.
    if (!wakePending_) {
        wakePending_ = true;
        wake_();
    }
    return true;
}

void MessageDispatcher::HandleNext() {
    Entry entry;
    {
        std::lock_guard guard(lock_);
        wakePending_ = false;
        if (closed_ || queue_.empty())
            return;
        entry = std::move(queue_.front());
        queue_.pop_front();
        // The rest waits for a wake of its own, so that a handler that runs a nested loop (a
        // modal box) still sees what was queued behind its message handled meanwhile.
        if (!queue_.empty()) {
            wakePending_ = true;
            wake_();
        }
    }
    Handle(std::move(entry));
}

void MessageDispatcher::StopAccepting() {
    std::lock_guard guard(lock_);
    accepting_ = false;
}

bool MessageDispatcher::Drained() const {
    std::lock_guard guard(lock_);
    return !accepting_ && queue_.empty();
}

void MessageDispatcher::Close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        closed_ = true;
        for (Entry& entry : queue_) {
            if (entry.reply)
                Complete(*entry.reply, 0);
        }
        dropped.swap(queue_);
    }
}

uint64_t MessageDispatcher::handled() const {
    std::lock_guard guard(lock_);
    return handled_;
}

intptr_t MessageDispatcher::Run(Entry& entry) {
    return entry.call ? entry.call() : handler_(entry.message, entry.wParam, entry.lParam);
}

void MessageDispatcher::Handle(Entry entry) {
    Reply* const outer = current_;
    current_ = entry.reply;
    const intptr_t result = Run(entry);
    Reply* const waiting = current_;  // null when the handler replied early
    current_ = outer;
    // What the call holds is gone before its sender goes on.
    entry.call = nullptr;
    std::lock_guard guard(lock_);
    ++handled_;
    if (waiting)
        Complete(*waiting, result);
}

void MessageDispatcher::Complete(Reply& reply, intptr_t result) {
    reply.result = result;
    reply.done = true;
    replied_.notify_all();
}

void MessageDispatcher::ReplyToCurrentSender() {
    if (!current_)
        return;
    std::lock_guard guard(lock_);
    Complete(*current_, 0);
    current_ = nullptr;
}

void MessageDispatcher::HandleWaitingSentMessages() {
    for (;;) {
        Entry entry;
        {
            std::lock_guard guard(lock_);
            if (closed_)
                return;
            const auto sent = std::find_if(queue_.begin(), queue_.end(),
                                           [](const Entry& q) { return q.reply != nullptr; });
            if (sent == queue_.end())
                return;
            entry = std::move(*sent);
            queue_.erase(sent);
        }
        Handle(std::move(entry));
    }
}

}  // namespace enqx
