/*
 * Splits URLs by position and character search: the scheme's length is skipped blindly, the first
 * "/" ends the authority, and an optional ":port" is cut off and checked. For ftp, an optional
 * "user[:password]@" prefix is taken apart first. Length caps at each step keep every part within
 * the engine's fixed buffer sizes. On refusal the output arguments may already be partly written,
 * since the default port is stored before the host is checked.
 */
#include "http/url.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"

namespace enqx {
namespace {

constexpr size_t kMaxHttpUrl = 2047;
constexpr size_t kMaxFtpUrl = 1023;
constexpr size_t kMaxUrlPart = 1023;    // the engine's URL buffers hold 1024 with the terminator
constexpr size_t kMaxCredential = 259;  // its path buffers hold 260
// Seven characters leave room for leading zeros, so "0000080" parses as port 80.
constexpr size_t kMaxPortText = 7;

bool HasPrefixNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::optional<int32_t> ParsePort(std::string_view text) {
    // Limiting the length first keeps the accumulated value at most 9999999, so the loop cannot
    // overflow.
    if (text.empty() || text.size() > kMaxPortText)
        return std::nullopt;
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Port 0 and anything above 65535 are refused; for example, "70000" fails.
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

// Cuts "host:port" into host and port; false when the port text is refused.
bool SplitHostPort(std::string_view hostPart, std::string& host, int32_t& port) {
    // The first ":" splits, so everything after it must be digits; a second colon makes the port
    // text invalid.
    const size_t colon = hostPart.find(':');
    if (colon != std::string_view::npos) {
        const auto parsed = ParsePort(hostPart.substr(colon + 1));
        if (!parsed)
            return false;
        port = *parsed;
        hostPart = hostPart.substr(0, colon);
    }
    // The port is cut off first, so only the host name counts against the 1023-character limit.
    if (hostPart.size() > kMaxUrlPart)
        return false;
    host = hostPart;
    return true;
}

}  // namespace

int32_t JudgeProtocol(std::string_view url) {
    if (HasPrefixNoCase(url, "http://"))
        return kProtocolHttp;
    if (HasPrefixNoCase(url, "ftp://"))
        return kProtocolFtp;
    if (HasPrefixNoCase(url, "https://"))
        return kProtocolHttps;
    return kProtocolNone;
}

int32_t SplitHttpUrl(std::string_view url, std::string& host, int32_t& port,
                     std::string& objectPath) {
    if (url.size() > kMaxHttpUrl)
        return -1;
    // The min keeps substr in range for URLs shorter than seven characters; such a URL leaves an
    // empty rest and fails on the missing "/".
    const std::string_view rest = url.substr(std::min<size_t>(url.size(), 7));
    const size_t slash = rest.find('/');
    // The path is measured from its "/" to the end, so a path of 1024 characters, leading "/"
    // included, is refused.
    if (slash == std::string_view::npos || rest.size() - slash > kMaxUrlPart)
        return -1;
    port = 80;
    if (!SplitHostPort(rest.substr(0, slash), host, port))
        return -1;
    objectPath = rest.substr(slash);
    return 1;
}

int32_t SplitFtpUrl(std::string_view url, std::string& host, int32_t& port, std::string& objectPath,
                    std::string& user, std::string& password) {
    if (url.size() > kMaxFtpUrl)
        return -1;
    const std::string_view rest = url.substr(std::min<size_t>(url.size(), 6));
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return -1;
    std::string_view hostPart = rest.substr(0, slash);
    std::string_view userPart = "anonymous";
    std::string_view passwordPart = kAnonymousPassword;
    // Host names hold no "@", so the last one ends the credentials even if a password has one.
    const size_t at = hostPart.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = hostPart.substr(0, at);
        hostPart = hostPart.substr(at + 1);
        // Without a ":" the whole credential text is the user, and the anonymous password stays in
        // place.
        const size_t colon = credentials.find(':');
        userPart = credentials.substr(0, colon);
        if (colon != std::string_view::npos)
            passwordPart = credentials.substr(colon + 1);
    }
    // These are checked before the host, so an over-long credential fails even when the host is
    // valid.
    if (userPart.size() > kMaxCredential || passwordPart.size() > kMaxCredential)
        return -1;
    port = 21;
    if (!SplitHostPort(hostPart, host, port))
        return -1;
    objectPath = rest.substr(slash);
    user = userPart;
    password = passwordPart;
    // Success here is 0, unlike the 1 that SplitHttpUrl returns.
    return 0;
}

}  // namespace enqx
