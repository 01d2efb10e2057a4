#include "down/remote_size.h"

#include <string>

#include "down/down_log.h"
#include "down/down_nn.h"
#include "down/engine.h"
#include "http/connect.h"
#include "http/http_client.h"
#include "http/socket_io.h"
#include "http/url.h"

namespace enqx {
namespace {

constexpr size_t kMaxLine = 2047;

}  // namespace

int64_t GetRemoteFileSize(std::string_view urlText, const StopFlag* stopFlag) {
    if (!Engine::Current().ready)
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
        switch (JudgeProtocol(line)) {
            case kProtocolHttp:
                sum += GetHttpFileSize(line, stopFlag, DownNetLog());
                break;
            case kProtocolFtp:
                sum += GetFtpFileSize(line, stopFlag);
                break;
            case kProtocolHttps:
                sum = static_cast<int64_t>(static_cast<double>(sum) +
                                           GetCurlFileSize(std::string(line)));
                break;
            default:
                DownLog("JudgeProtocol null\n");
                break;
        }
    }
    return sum;
}

int64_t GetFtpFileSize(std::string_view url, const StopFlag* stopFlag) {
    std::string host, objectPath, user, password;
    int32_t port = 0;
    if (SplitFtpUrl(url, host, port, objectPath, user, password) != 0) {
        DownLog("SplitUrl error\n");
        return -1;
    }
    int socket = kNoSocket;
    if (ConnWithTime(socket, 100, 3, host, port, stopFlag, nullptr, DownNetLog()) != 0) {
        DownLog("Ftp ConnWithTime error\n");
        return -1;
    }
    CloseSocket(socket);
    return -1;
}

}  // namespace enqx
