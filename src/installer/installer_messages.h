// The installer's private messages to its user-interface receiver, besides the engine's and the
// extraction's progress messages. Private to the installer.
#pragma once

#include <cstdint>

namespace enqx {

constexpr uint32_t WM_INSTALLER_QUEUED = 0x5C0;  // run the calls queued for the view
constexpr uint32_t WM_INSTALLER_ASK = 0x5C1;     // wParam: a Question*; the answer is the result
constexpr uint32_t WM_INSTALLER_CALL = 0x5C2;    // wParam: a std::function<void()>* to run there

}  // namespace enqx
