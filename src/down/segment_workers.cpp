#include "down/segment_workers.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "down/block_log.h"
#include "down/down_base.h"
#include "down/down_log.h"
#include "down/range_reply.h"
#include "down/task_meter.h"
#include "http/connect.h"
#include "http/http_client.h"
#include "http/http_reply.h"
#include "http/socket_io.h"
#include "http/url.h"
#include "platform/fd_io.h"

namespace enqx {
namespace {

constexpr int kWaitSeconds = 8;
constexpr int kHttpAttempts = 5;
constexpr int kFtpAttempts = 3;
constexpr size_t kFirstBlock = 512;
// The header block must end within this many bytes of the reply.
constexpr size_t kMaxHeader = 2048;
// Bytes per receive of the body. Small enough that the flags are looked at between receives many
// times a second, large enough that a fast link is not held up by one system call per few bytes.
constexpr size_t kBodyReceive = 64 * 1024;

bool Flagged(const DownSegment& s) {
    return s.stopFlag->load(std::memory_order_relaxed) != 0 ||
           s.preemptFlag->load(std::memory_order_relaxed) != 0;
}

// Sleeps `ms`, ending early when a flag is set.
void SleepUnlessFlagged(const DownSegment& s, int32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Flagged(s) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void BeginWorker(DownSegment& s) {
    s.workerTick = s.task->engine.Ticks();
    s.doneAtWorker = s.done.load();
    std::lock_guard guard(s.lock);
    s.speed = 0;
}

// Receives until `want` bytes are held, the peer closes, a wait of 8 s passes or a flag is set.
// Every receive is counted at once.
size_t ReceiveChunk(int socket, char* buffer, size_t want, DownSegment& s) {
    size_t held = 0;
    while (held < want && !Flagged(s)) {
        if (WaitForSocket(socket, POLLIN, kWaitSeconds * 1000, s.stopFlag, s.preemptFlag) !=
            WaitResult::Ready)
            break;
        const long got = RecvOnce(socket, buffer + held, std::min(want - held, kBodyReceive));
        if (got <= 0) {
            s.task->engine.Log("Failed recv\n");
            break;
        }
        SegmentOnBytes(s, static_cast<uint64_t>(got));
        held += static_cast<size_t>(got);
    }
    return held;
}

// Receives the reply's first block (at most 512 bytes) and, while its header block has not ended,
// more of it, up to 2048 bytes.
std::string ReceiveReplyHead(int socket, const DownSegment& s) {
    std::string block;
    size_t want = kFirstBlock;
    while (block.size() < kMaxHeader) {
        if (WaitForSocket(socket, POLLIN, kWaitSeconds * 1000, s.stopFlag, s.preemptFlag) !=
            WaitResult::Ready)
            break;
        const size_t held = block.size();
        block.resize(want);
        const long got = RecvOnce(socket, block.data() + held, want - held);
        block.resize(held + static_cast<size_t>(std::max<long>(got, 0)));
        if (got <= 0 || FindHeaderEnd(block, kMaxHeader) != std::string_view::npos)
            break;
        want = kMaxHeader;
    }
    return block;
}

int Connect(DownSegment& s, int attempts) {
    int socket = kNoSocket;
    if (ConnWithTime(socket, kWaitSeconds, attempts, s.host, s.port, s.stopFlag, s.preemptFlag,
                     s.task->engine.netLog()) != 0)
        return kNoSocket;
    return socket;
}

// Sends the ranged GET and reads the reply head, following one 301. The head, or nothing when the
// exchange failed; `lostConnection` tells that the connection after a redirect failed (the socket
// is then closed).
std::optional<std::string> Request(DownSegment& s, int& socket, bool& lostConnection) {
    for (int redirects = 0;; ++redirects) {
        const uint64_t first = s.start + s.done.load();
        SendRangedGet(socket, s.host, s.objectPath, static_cast<int64_t>(first),
                      static_cast<int64_t>(s.length), s.stopFlag, s.preemptFlag);
        std::string block = ReceiveReplyHead(socket, s);
        if (!IsHttpReply(block))
            return std::nullopt;
        if (ReplyStatus(block) != 301)
            return block;
        s.task->engine.Log("Jmp\n");
        const std::optional<std::string> target = RedirectTarget(block);
        if (redirects >= 1 || !target)
            return std::nullopt;
        std::string host, path;
        int32_t port = 0;
        if (SplitHttpUrl(*target, host, port, path) != 1)
            return std::nullopt;
        s.host = host;
        s.port = port;
        s.objectPath = path;
        CloseSocket(socket);
        socket = Connect(s, kHttpAttempts);
        if (socket == kNoSocket) {
            lostConnection = true;
            return std::nullopt;
        }
    }
}

// Writes body bytes that belong to the segment and counts them as done. False on a short write.
bool Store(DownSegment& s, const char* data, size_t size) {
    if (!WriteFullyAt(s.fileHandle, data, size, s.start + s.done.load())) {
        s.task->engine.Log("http write fail");
        s.writeFailed = true;
        return false;
    }
    s.done += size;
    return true;
}

}  // namespace

bool SyncSegment(DownSegment& s) {
    s.lastSyncTick = s.task->engine.Ticks();
    const uint64_t written = s.done.load();
    if (written == s.syncedDone)
        return UpdateBlockLog(s);
    if (::fdatasync(s.fileHandle) != 0) {
        s.task->engine.Log("sync fail: %d\n", errno);
        s.writeFailed = true;
        // The kernel may have dropped what it could not write: fetch it again.
        s.done = s.syncedDone;
        std::lock_guard guard(s.task->countersLock);
        s.task->counters.downloaded -= static_cast<int64_t>(written - s.syncedDone);
        return false;
    }
    s.syncedDone = written;
    return UpdateBlockLog(s);
}

// The start every segment worker shares: wait out the start delay, finish at once when nothing
// is left, otherwise connect. Returns the socket, or nothing with `result` set to the worker's
// result.
std::optional<int> StartSegment(DownSegment& s, int attempts, int32_t& result) {
    BeginWorker(s);
    if (s.startDelay > 0)
        SleepUnlessFlagged(s, s.startDelay);
    if (s.done.load() >= s.length) {
        s.state = 0;
        result = 0;
        return std::nullopt;
    }
    const int socket = Connect(s, attempts);
    if (socket == kNoSocket) {
        s.task->engine.Log("conn fail");
        result = -1;
        return std::nullopt;
    }
    return socket;
}

int32_t HttpSegmentWorker(DownSegment& s) {
    int32_t result = 0;
    const std::optional<int> started = StartSegment(s, kHttpAttempts, result);
    if (!started)
        return result;
    int socket = *started;
    bool lostConnection = false;
    const std::optional<std::string> block = Request(s, socket, lostConnection);
    if (lostConnection) {
        s.task->engine.Log("conn fail");
        return -1;
    }
    const int32_t status = block ? ReplyStatus(*block) : 0;
    if (!block || !IsSuccessStatus(status)) {
        CloseSocket(socket);
        s.task->engine.Log("http ack fail");
        return -1;
    }
    const size_t headerEnd = FindHeaderEnd(*block, kMaxHeader);
    if (headerEnd == std::string_view::npos) {
        CloseSocket(socket);
        s.task->engine.Log("http head fail1");
        return -1;
    }
    // A reply that does not carry exactly the requested bytes of this file is never written: a
    // server ignoring Range sends the file from byte 0, which belongs elsewhere.
    const std::string_view header = std::string_view(*block).substr(0, headerEnd);
    const std::optional<uint64_t> bodyLength =
        UsableBodyLength(status, header, s.start + s.done.load(), s.fileSize);
    if (!bodyLength) {
        CloseSocket(socket);
        s.task->engine.Log("http range fail");
        return -1;
    }
    uint64_t remaining = std::min(s.length - s.done.load(), *bodyLength);
    const size_t early = std::min<uint64_t>(block->size() - headerEnd, remaining);
    if (block->size() > headerEnd) {
        s.task->engine.Log("head has data");
        SegmentOnBytes(s, early);
        if (!Store(s, block->data() + headerEnd, early)) {
            CloseSocket(socket);
            return -1;
        }
        remaining -= early;
    }
    std::vector<char> buffer(static_cast<size_t>(s.blockSize));
    while (!Flagged(s) && remaining > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), remaining));
        const size_t n = ReceiveChunk(socket, buffer.data(), chunk, s);
        if (n == 0)
            break;
        UpdateSegmentSpeed(s, s.task->engine.Ticks());
        if (!Store(s, buffer.data(), n))
            break;
        remaining -= n;
        if (s.task->engine.Ticks() - s.lastSyncTick >= kSyncIntervalMs && !SyncSegment(s) &&
            s.writeFailed)
            break;
    }
    if (s.done.load() == s.length)
        s.state = 0;
    CloseSocket(socket);
    return s.state;
}

int32_t FtpSegmentWorker(DownSegment& s) {
    int32_t result = 0;
    const std::optional<int> started = StartSegment(s, kFtpAttempts, result);
    if (!started)
        return result;
    int socket = *started;
    s.task->engine.Log("ftp cmd fail");
    if (s.done.load() == s.length)
        s.state = 0;
    CloseSocket(socket);
    return s.state;
}

int32_t FinishWaiter(CDownBase& task) {
    task.finishEvent.Wait();
    return 0;
}

}  // namespace enqx
