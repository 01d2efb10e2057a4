// URL helpers of the engine. URLs are split by hand: no percent-decoding, no IPv6 literals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace enqx {

enum Protocol : int32_t {
    kProtocolNone = 0,
    kProtocolHttp = 1,
    kProtocolFtp = 2,
    kProtocolHttps = 3
};

// The protocol by prefix ("http://", "ftp://", "https://"), letters compared without case.
int32_t JudgeProtocol(std::string_view url);

// Splits an http URL (below 2048 characters): the first 7 characters are skipped whatever they
// are, so "https://host/a" gives an empty host and the path "/host/a" (the libcurl downloader
// rebuilds its URL from that). Port 80 unless given. 1 on success, -1 when no "/" follows the host
// or a part is too long (host or path over 1023 characters, port text over 7) or the port is not
// a number from 1 to 65535.
int32_t SplitHttpUrl(std::string_view url, std::string& host, int32_t& port,
                     std::string& objectPath);

// The password sent for an anonymous FTP login.
inline constexpr std::string_view kAnonymousPassword = "IEUser@";

// Splits "ftp://[user[:password]@]host[:port]/path" (below 1024 characters). User "anonymous"
// and kAnonymousPassword unless given, port 21 unless given. 0 on success, -1 as for http (user
// and password may each be at most 259 characters).
int32_t SplitFtpUrl(std::string_view url, std::string& host, int32_t& port, std::string& objectPath,
                    std::string& user, std::string& password);

}  // namespace enqx
