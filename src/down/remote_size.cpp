#include "down/remote_size.h"

#include <string>

#include "down/curl_requests.h"
#include "down/engine.h"
#include "http/connect.h"
#include "http/http_client.h"
#include "http/socket_io.h"
#include "http/url.h"

namespace enqx {
namespace {

constexpr size_t kMaxLine = 2047;

// A size announced through libcurl as a whole number; -1 when it does not fit 64 bits.
int64_t WholeSize(double size) {
    return size >= -1.0 && size < 9223372036854775808.0 ? static_cast<int64_t>(size) : -1;
}

}  // namespace

int64_t GetRemoteFileSize(const Engine& engine, std::string_view urlText,
                          const StopFlag* stopFlag) {
    if (!engine.ready)
        return -1;
    int64_t sum = 0;
    while (!urlText.empty()) {
        const size_t end = urlText.find("\r\n");
        const std::string_view line = urlText.substr(0, end);
        urlText = end == std::string_view::npos ? std::string_view() : urlText.substr(end + 2);
        if (line.size() > kMaxLine) {
            sum += -1;  // a line too long to be a URL is a failed query
            continue;
        }
        int64_t size = 0;
        switch (JudgeProtocol(line)) {
            case kProtocolHttp:
                size = GetHttpFileSize(line, stopFlag, engine.netLog());
                break;
            case kProtocolFtp:
                size = GetFtpFileSize(engine, line, stopFlag);
                break;
            case kProtocolHttps:
                size = WholeSize(GetCurlFileSize(engine, std::string(line), false, stopFlag));
                break;
            default:
                engine.Log("JudgeProtocol null\n");
                break;
        }
        // Sizes come from peers: a sum beyond 64 bits is a failure, never a wrapped value.
        if (__builtin_add_overflow(sum, size, &sum)) {
            engine.Log("size overflow\n");
            return -1;
        }
    }
    return sum;
}

int64_t GetFtpFileSize(const Engine& engine, std::string_view url, const StopFlag* stopFlag) {
    std::string host, objectPath, user, password;
    int32_t port = 0;
    if (SplitFtpUrl(url, host, port, objectPath, user, password) != 0) {
        engine.Log("SplitUrl error\n");
        return -1;
    }
    int socket = kNoSocket;
    if (ConnWithTime(socket, 100, 3, host, port, stopFlag, nullptr, engine.netLog()) != 0) {
        engine.Log("Ftp ConnWithTime error\n");
        return -1;
    }
    CloseSocket(socket);
    return -1;
}

}  // namespace enqx
