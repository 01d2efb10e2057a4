// Window handles and messages: an opaque handle to a message receiver. Send delivers the message
// and returns when the receiver has handled it; Post queues it and returns at once. Message
// numbers and parameters are those of the installer's message table. Beside messages, a receiver
// runs typed calls on its thread, so that values never travel as pointers cast to integers.
#pragma once

#include <cstdint>
#include <functional>

namespace enqx {

class MessageReceiver {
  public:
    virtual ~MessageReceiver() = default;
    virtual intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

    // Runs `call` on the receiver's thread, in turn with its messages, and returns its result
    // once it has run. 0 when the receiver is closed (the call is then dropped unrun) or when
    // the call let its sender go on early (see MessagePump::ReplyToCurrentSender). A receiver that
    // runs no calls (a recorder) behaves as a closed one.
    virtual intptr_t SendCall(std::function<intptr_t()> /*call*/) { return 0; }
    // Queues `call` to run on the receiver's thread after what was queued before it. False when
    // the receiver is closed; the call is then dropped unrun.
    virtual bool PostCall(std::function<void()> /*call*/) { return false; }
};

using WindowHandle = MessageReceiver*;

constexpr uint32_t WM_DOWN_PROGRESS = 0x52C;
constexpr uint32_t WM_DECOMPRESS_PROGRESS = 0x52E;

}  // namespace enqx
