/*
 * Records calls as plain values. Send and Post both go through Record, flagged by whether they
 * were posted, and each message box is stored before the preset answer is returned.
 */
#include "support/message_recorder.h"

namespace enqx::test {

intptr_t MessageRecorder::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Record({message, wParam, lParam, false});
    return 0;
}

bool MessageRecorder::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Record({message, wParam, lParam, true});
    return true;
}

void MessageRecorder::Record(const RecordedMessage& m) {
    // onMessage runs before the lock is taken and on the caller's thread, so a callback may call
    // messages() without blocking on the lock.
    if (onMessage)
        onMessage(m);
    std::lock_guard guard(lock_);
    messages_.push_back(m);
}

std::vector<RecordedMessage> MessageRecorder::messages() const {
    std::lock_guard guard(lock_);
    return messages_;
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {}

int MessageBoxRecorder::Show(const std::u16string& text, const std::u16string& caption,
                             unsigned buttons) {
    std::lock_guard guard(lock_);
    boxes_.push_back({text, caption, buttons});
    return answer_;
}

std::vector<RecordedBox> MessageBoxRecorder::boxes() const {
    std::lock_guard guard(lock_);
    return boxes_;
}

}  // namespace enqx::test
