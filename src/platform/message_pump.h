// The sent-message pump of a thread that runs a message loop (a MessageThread, the window's
// thread). A thread that waits for something while other threads wait for it to handle their
// synchronous Send would deadlock; with a pump the waiting thread keeps handling sent messages,
// as a window thread does while it waits on the platform the installer was made for.
#pragma once

#include <chrono>

#include "platform/event.h"

namespace enqx {

class MessagePump {
  public:
    virtual ~MessagePump() = default;
    // Lets the sender of the message being handled on this thread return from Send at once (with
    // 0). The handler must not read that message's record afterwards: its sender may free it.
    // Nothing happens outside a sent message's handler or when it was already replied to.
    virtual void ReplyToCurrentSender() = 0;
    // Handles the sent messages waiting for this thread now (posted ones keep their turn).
    virtual void HandleWaitingSentMessages() = 0;
};

// Makes `pump` the pump of the calling thread (null: none). The owner clears it before the pump
// goes away.
void SetThreadMessagePump(MessagePump* pump);
MessagePump* ThreadMessagePump();

// Waits until `event` is set. On a thread with a pump it first replies to the sender of the
// message being handled, then waits in short slices and handles sent messages between them, so
// that threads sending to this one (and waited for by it) can go on. Elsewhere a plain wait.
void WaitWhileHandlingMessages(const ManualResetEvent& event);

}  // namespace enqx
