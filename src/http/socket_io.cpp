#include "http/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <chrono>

namespace enqx {
namespace {

constexpr int kFlagPollMs = 100;

bool IsSet(const StopFlag* flag) {
    return flag && flag->load(std::memory_order_relaxed) != 0;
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
        if (IsSet(stopFlag) || IsSet(preemptFlag))
            return WaitResult::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return WaitResult::TimedOut;
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long>(left, kFlagPollMs)));
        if (ready < 0 && errno != EINTR)
            return WaitResult::Failed;
        if (ready > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) ? WaitResult::Ready
                                                                  : WaitResult::Failed;
    }
}

bool SendAll(int socket, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

long RecvOnce(int socket, char* buffer, size_t capacity) {
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, capacity, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 ? -1 : static_cast<long>(got);
    }
}

bool ConnectSucceeded(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace enqx
