/*
 * Wraps POSIX socket calls so that waits stay watchful of the stop flags. WaitForSocket polls in
 * slices of at most 100 ms, checking both flags before each slice, against a steady-clock
 * deadline. SendAll calls it whenever a non-blocking send finds the buffer full, taking its limit
 * from the socket's SO_SNDTIMEO as SetSocketTimeouts sets it. RecvOnce, by contrast, waits inside
 * recv as far as the socket's own mode and receive time-out allow.
 */
#include "http/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace enqx {
namespace {

constexpr int kFlagPollMs = 100;

bool IsSet(const StopFlag* flag) {
    // Any non-zero value counts as set. The relaxed load reads only the flag itself and orders no
    // other data.
    return flag && flag->load(std::memory_order_relaxed) != 0;
}

// The socket's send time-out in milliseconds; "no limit" (about 24 days) when it has none.
int SendTimeoutMs(int socket) {
    timeval limit{};
    socklen_t length = sizeof limit;
    // A failed query and a zero time-out (the "none" setting) both mean waiting without limit.
    if (::getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, &length) != 0 ||
        (limit.tv_sec == 0 && limit.tv_usec == 0))
        return std::numeric_limits<int>::max();
    // For example, 30 s gives 30000. The clamp lifts a sub-millisecond time-out to 1 ms and keeps
    // a huge one within int.
    const long long ms = static_cast<long long>(limit.tv_sec) * 1000 + limit.tv_usec / 1000;
    return static_cast<int>(std::clamp<long long>(ms, 1, std::numeric_limits<int>::max()));
}

}  // namespace

void CloseSocket(int& socket) {
    if (socket != kNoSocket)
        ::close(socket);
    socket = kNoSocket;
}

bool SetBlocking(int socket, bool blocking) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    // Only O_NONBLOCK is changed; the other status flags are kept as they were.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(socket, F_SETFL, wanted) == 0;
}

bool SetSocketTimeouts(int socket, int seconds) {
    const timeval limit{seconds, 0};
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

WaitResult WaitForSocket(int socket, short events, int timeoutMs, const StopFlag* stopFlag,
                         const StopFlag* preemptFlag) {
    // Measured on the monotonic clock directly: the engine's tick source may be a test's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The flags are checked before the deadline, so a set flag gives Stopped even when time is
        // also up.
        if (IsSet(stopFlag) || IsSet(preemptFlag))
            return WaitResult::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return WaitResult::TimedOut;
        pollfd entry{socket, events, 0};
        // Each poll lasts at most 100 ms, or less near the deadline, and then the loop checks the
        // flags again. An EINTR simply starts another round.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long>(left, kFlagPollMs)));
        if (ready < 0 && errno != EINTR)
            return WaitResult::Failed;
        // POLLHUP or POLLERR also count as Ready, leaving the caller's next send or receive to
        // meet the error.
        if (ready > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) ? WaitResult::Ready
                                                                  : WaitResult::Failed;
    }
}

bool SendAll(int socket, std::string_view data, const StopFlag* stopFlag,
             const StopFlag* preemptFlag) {
    const int waitMs = SendTimeoutMs(socket);
    while (!data.empty()) {
        if (IsSet(stopFlag) || IsSet(preemptFlag))
            return false;
        // Never blocks inside send: a full send buffer is waited out below, watching the flags.
        const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data.remove_prefix(static_cast<size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait gets the full send time-out afresh, so the whole send can take longer than
            // the time-out when the peer keeps taking small pieces.
            if (WaitForSocket(socket, POLLOUT, waitMs, stopFlag, preemptFlag) != WaitResult::Ready)
                return false;
        } else if (sent == 0 || errno != EINTR) {
            // A zero send, or any error other than EINTR, ends the send; after EINTR the loop
            // tries again.
            return false;
        }
    }
    return true;
}

long RecvOnce(int socket, char* buffer, size_t capacity) {
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, capacity, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Every error, a receive time-out included, becomes -1, while 0 keeps meaning the peer
        // closed in order.
        return got < 0 ? -1 : static_cast<long>(got);
    }
}

bool ConnectSucceeded(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the result of the non-blocking connect; 0 means it completed without error.
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace enqx
