// Window handles and messages: an opaque handle to a message receiver. Send delivers the message
// and returns when the receiver has handled it; Post queues it and returns at once. Message
// numbers and parameters are those of the installer's message table.
#pragma once

#include <cstdint>

namespace enqx {

class MessageReceiver {
  public:
    virtual ~MessageReceiver() = default;
    virtual intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

using WindowHandle = MessageReceiver*;

constexpr uint32_t WM_DOWN_PROGRESS = 0x52C;
constexpr uint32_t WM_DECOMPRESS_PROGRESS = 0x52E;

}  // namespace enqx
