// Opening a web page in the user's browser.
#pragma once

#include <string>
#include <string_view>

namespace enqx {

// True for an "http://" or "https://" address (scheme in any case) without control characters;
// nothing else is handed to the desktop's opener.
bool IsOpenableWebAddress(std::string_view address);

// Runs `opener` (xdg-open, looked up on PATH) with the address as its only argument, without a
// shell and without waiting. False when the address is refused or the opener cannot start.
bool OpenWebPage(std::string_view address, const std::string& opener = "xdg-open");

}  // namespace enqx
