#include "http/http_client.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "http/connect.h"
#include "http/http_reply.h"
#include "http/http_request.h"
#include "http/socket_io.h"
#include "http/url.h"
#include "platform/text.h"

namespace enqx {
namespace {

constexpr int kSizeTries = 5;
constexpr int kSizeReplySeconds = 100;
// How long a GET's reply may keep the reader waiting for its next bytes.
constexpr int kGetReplySeconds = 8;
constexpr int kMaxRedirects = 5;
constexpr size_t kBlock = 1024;
constexpr size_t kMoreHeader = 512;
constexpr size_t kMaxPostRequest = 4095;
constexpr size_t kPostReply = 1023;
constexpr size_t kChunkReceive = 256;
// The statistics service's reply is read only to be discarded; a server that never answers must
// not hold the report thread (and a caller waiting for it) forever.
constexpr int kPostReplySeconds = 8;

struct HttpTarget {
    std::string host;
    int32_t port = 80;
    std::string objectPath;
};

std::optional<HttpTarget> Split(std::string_view url) {
    HttpTarget target;
    if (SplitHttpUrl(url, target.host, target.port, target.objectPath) != 1)
        return std::nullopt;
    return target;
}

// One receive of at most `capacity` bytes appended to `block`; the count (0 or less: nothing).
long ReceiveInto(int socket, std::string& block, size_t capacity) {
    const size_t held = block.size();
    block.resize(held + capacity);
    const long got = RecvOnce(socket, block.data() + held, capacity);
    block.resize(held + static_cast<size_t>(std::max<long>(got, 0)));
    return got;
}

// Connects to the target and sends the long GET without a range line.
bool ConnectAndGet(const HttpTarget& target, const StopFlag& flag, int& socket, const NetLog& log) {
    if (ConnWithTime(socket, 8, 5, target.host, target.port, &flag, nullptr, log) != 0)
        return false;
    SendRangedGet(socket, target.host, target.objectPath, 0, 0);
    return true;
}

}  // namespace

int64_t GetHttpFileSize(std::string_view urlText, const StopFlag* stopFlag, const NetLog& log) {
    std::string url(urlText);
    for (int attempt = 1;; ++attempt) {
        const std::optional<HttpTarget> target = Split(url);
        if (!target) {
            log.Write("SplitUrl error\n");
            return -1;
        }
        int socket = kNoSocket;
        if (ConnWithTime(socket, kSizeReplySeconds, 5, target->host, target->port, stopFlag,
                         nullptr, log) != 0) {
            log.Write("Http ConnWithTime error\n");
            return -1;
        }
        SendRangedGet(socket, target->host, target->objectPath, 0, 0, stopFlag);
        // The reply is awaited in short slices that watch the stop flag, up to the socket's own
        // time-out.
        const WaitResult waited =
            WaitForSocket(socket, POLLIN, kSizeReplySeconds * 1000, stopFlag, nullptr);
        std::string block;
        if (waited == WaitResult::Ready)
            ReceiveInto(socket, block, kBlock);
        CloseSocket(socket);
        if (waited == WaitResult::Stopped) {
            log.Write("size stopped\n");
            return -1;
        }

        if (block.empty()) {
            log.Write("recv error\n");
        } else if (!IsHttpReply(block)) {
            log.Write("no http 1\n");
        } else if (const int32_t status = ReplyStatus(block); status == 301) {
            log.Write("Jmp\n");
            if (auto location = RedirectTarget(block))
                url = std::move(*location);
            else
                log.Write("no http 2\n");
        } else if (IsSuccessStatus(status)) {
            if (const auto length = ContentLength(block))
                return *length;
            log.Write("no http 4\n");
        }
        if (attempt == kSizeTries) {
            log.Write("no http 6\n");
            return -1;
        }
    }
}

int32_t HttpGetToMemory(std::u16string_view wideUrl, char* buffer, size_t capacity, size_t* length,
                        const NetLog& log, const StopFlag* stopFlag) {
    const std::string url = Utf16ToUtf8(wideUrl);
    if (JudgeProtocol(url) != kProtocolHttp || !buffer)
        return 0;
    const StopFlag never{0};
    const StopFlag& ownFlag = stopFlag ? *stopFlag : never;
    // Each receive waits in short slices that watch the flag, so a stalled server never holds a
    // stop back.
    const auto Receive = [&ownFlag](int socket, std::string& block, size_t most) -> long {
        if (WaitForSocket(socket, POLLIN, kGetReplySeconds * 1000, &ownFlag, nullptr) !=
            WaitResult::Ready)
            return -1;
        return ReceiveInto(socket, block, most);
    };
    const int64_t size = GetHttpFileSize(url, &ownFlag, log);
    if (size < 0 || static_cast<uint64_t>(size) + 1 > capacity)
        return 0;
    std::optional<HttpTarget> target = Split(url);
    int socket = kNoSocket;
    if (!target || !ConnectAndGet(*target, ownFlag, socket, log))
        return 0;

    std::string block;
    int32_t status = 0;
    for (int redirects = 0;; ++redirects) {
        block.clear();
        if (Receive(socket, block, kBlock) <= 0 || !IsHttpReply(block)) {
            CloseSocket(socket);
            return 0;
        }
        status = ReplyStatus(block);
        if (status != 301)
            break;
        CloseSocket(socket);
        const std::optional<std::string> location = RedirectTarget(block);
        if (!location || redirects == kMaxRedirects)
            return 0;
        target = Split(*location);
        if (!target || !ConnectAndGet(*target, ownFlag, socket, log))
            return 0;
    }
    size_t headerEnd = FindHeaderEnd(block);
    if (IsSuccessStatus(status) && headerEnd == std::string::npos && block.size() < kBlock) {
        // The header block may have come in more than one piece.
        Receive(socket, block, std::min(kMoreHeader, kBlock - block.size()));
        headerEnd = FindHeaderEnd(block);
    }
    if (!IsSuccessStatus(status) || headerEnd == std::string::npos) {
        CloseSocket(socket);
        return 0;
    }

    // Only the announced size is taken; more body bytes than that in the first block mean the
    // reply is not the announced file.
    const auto wanted = static_cast<size_t>(size);
    std::string body = block.substr(headerEnd);
    while (body.size() < wanted &&
           Receive(socket, body, std::min(kBlock, wanted - body.size())) > 0) {
    }
    if (body.size() == wanted) {
        std::memcpy(buffer, body.data(), wanted);
        buffer[wanted] = '\0';
        if (length)
            *length = wanted;
    }
    CloseSocket(socket);
    return 1;
}

bool HttpPostJson(std::string_view url, std::string_view extraHeaders, const StopFlag* stopFlag,
                  std::string_view body) {
    const std::optional<HttpTarget> target = Split(url);
    if (!target)
        return false;
    int socket = kNoSocket;
    if (ConnWithRetry(socket, target->host, target->port, stopFlag) != 0)
        return true;
    const std::string request = BuildJsonPost(target->host, target->objectPath, extraHeaders, body);
    if (request.size() <= kMaxPostRequest && SetSocketTimeouts(socket, kPostReplySeconds) &&
        SendAll(socket, request, stopFlag)) {
        // The reply is waited for watching the flag, so a stopped report ends within 100 ms.
        char reply[kPostReply];
        if (WaitForSocket(socket, POLLIN, kPostReplySeconds * 1000, stopFlag, nullptr) ==
            WaitResult::Ready)
            RecvOnce(socket, reply, sizeof reply);
    }
    CloseSocket(socket);
    return true;
}

void SendRangedGet(int socket, std::string_view host, std::string_view objectPath, int64_t first,
                   int64_t length, const StopFlag* stopFlag, const StopFlag* preemptFlag) {
    SendAll(socket, BuildLongGet(host, objectPath, first, length), stopFlag, preemptFlag);
}

int64_t RecvAll(int socket, char* buffer, int64_t want, int seconds, const StopFlag* stopFlag,
                const StopFlag* preemptFlag, OnBytes onBytes, void* context, const NetLog& log) {
    if (!buffer || !stopFlag || !preemptFlag)
        return 0;
    int64_t held = 0;
    while (stopFlag->load() == 0 && preemptFlag->load() == 0 && held < want) {
        if (WaitForSocket(socket, POLLIN, seconds * 1000, stopFlag, preemptFlag) !=
            WaitResult::Ready)
            break;
        const size_t capacity = static_cast<size_t>(std::min<int64_t>(want - held, kChunkReceive));
        const long got = RecvOnce(socket, buffer + held, capacity);
        if (got <= 0) {
            log.Write("Failed recv\n");
            break;
        }
        if (onBytes)
            onBytes(got, context);
        held += got;
    }
    return held;
}

}  // namespace enqx
