// The installer's private message to its user-interface receiver, besides the engine's and the
// extraction's progress messages. Private to the installer. Questions and commands reach that
// thread as typed calls (MessageReceiver::SendCall), never as pointers cast to integers.
#pragma once

#include <cstdint>

namespace enqx {

constexpr uint32_t WM_INSTALLER_QUEUED = 0x5C0;  // run the calls queued for the view

}  // namespace enqx
