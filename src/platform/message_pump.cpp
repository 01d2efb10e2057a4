/*
 * Keeps each thread's pump in a thread-local pointer and waits on an event, either plainly or,
 * with a pump, in 10 ms slices that handle sent messages between them.
 */
#include "platform/message_pump.h"

namespace enqx {
namespace {

constexpr auto kPumpSlice = std::chrono::milliseconds(10);

thread_local MessagePump* tPump = nullptr;

}  // namespace

void SetThreadMessagePump(MessagePump* pump) {
    tPump = pump;
}

MessagePump* ThreadMessagePump() {
    return tPump;
}

void WaitWhileHandlingMessages(const ManualResetEvent& event) {
    MessagePump* const pump = tPump;
    if (!pump) {
        event.Wait();
        return;
    }
    pump->ReplyToCurrentSender();
    for (;;) {
        pump->HandleWaitingSentMessages();
        if (event.WaitFor(kPumpSlice))
            return;
    }
}

}  // namespace enqx
