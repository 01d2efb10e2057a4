#include "ui/qt_message_receiver.h"

#include <QThread>

namespace enqx::ui {

QtMessageReceiver::QtMessageReceiver(Handler handler) : handler_(std::move(handler)) {
    SetThreadMessagePump(this);
}

QtMessageReceiver::~QtMessageReceiver() {
    Close();
    if (ThreadMessagePump() == this)
        SetThreadMessagePump(nullptr);
}

intptr_t QtMessageReceiver::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard guard(lock_);
            if (closed_)
                return 0;
        }
        Reply* const outer = current_;
        current_ = nullptr;  // nobody waits elsewhere for this one
        const intptr_t result = handler_(message, wParam, lParam);
        current_ = outer;
        return result;
    }
    Reply reply;
    std::unique_lock guard(lock_);
    if (closed_)
        return 0;
    sent_.push_back({message, wParam, lParam, &reply});
    if (!drainQueued_) {
        drainQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { HandleSent(); }, Qt::QueuedConnection);
    }
    handled_.wait(guard, [&] { return reply.done; });
    return reply.result;
}

bool QtMessageReceiver::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return false;
    }
    QMetaObject::invokeMethod(
        this,
        [this, message, wParam, lParam] {
            {
                std::lock_guard guard(lock_);
                if (closed_)
                    return;
            }
            handler_(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return true;
}

void QtMessageReceiver::Close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    for (const Message& m : sent_)
        Complete(*m.reply, 0);
    sent_.clear();
}

void QtMessageReceiver::HandleSent() {
    {
        std::lock_guard guard(lock_);
        drainQueued_ = false;
    }
    HandleWaitingSentMessages();
}

void QtMessageReceiver::HandleWaitingSentMessages() {
    for (;;) {
        Message m{};
        {
            std::lock_guard guard(lock_);
            if (closed_ || sent_.empty())
                return;
            m = sent_.front();
            sent_.pop_front();
        }
        Handle(m);
    }
}

void QtMessageReceiver::Handle(const Message& m) {
    Reply* const outer = current_;
    current_ = m.reply;
    const intptr_t result = handler_(m.message, m.wParam, m.lParam);
    Reply* const waiting = current_;  // null when the handler replied early
    current_ = outer;
    std::lock_guard guard(lock_);
    if (waiting)
        Complete(*waiting, result);
}

void QtMessageReceiver::Complete(Reply& reply, intptr_t result) {
    reply.result = result;
    reply.done = true;
    handled_.notify_all();
}

void QtMessageReceiver::ReplyToCurrentSender() {
    if (!current_)
        return;
    std::lock_guard guard(lock_);
    Complete(*current_, 0);
    current_ = nullptr;
}

}  // namespace enqx::ui
