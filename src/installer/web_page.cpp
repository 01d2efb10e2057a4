/*
 * Hands only absolute web addresses to the opener: a case-blind check of the scheme and a scan for
 * control bytes come before the detached start.
 */
#include "installer/web_page.h"

#include <algorithm>

#include "platform/spawn.h"
#include "platform/text.h"

namespace enqx {

namespace {

bool StartsWithCaseBlind(std::string_view text, std::string_view prefix) {
    // substr stops at the text's end, so a text shorter than the prefix is compared whole.
    return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool IsOpenableWebAddress(std::string_view address) {
    return (StartsWithCaseBlind(address, "http://") || StartsWithCaseBlind(address, "https://")) &&
           std::none_of(address.begin(), address.end(), IsControl);
}

bool OpenWebPage(std::string_view address, const std::string& opener) {
    if (!IsOpenableWebAddress(address))
        return false;
    // The address is passed as one argument, never through a shell.
    return SpawnDetached(opener, {std::string(address)});
}

}  // namespace enqx
