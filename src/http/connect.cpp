/*
 * Opens IPv4 TCP connections. A host is used as a dotted address or looked up on a detached helper
 * thread, which is watched in 100 ms slices. A non-blocking connect is then started and awaited
 * for writability through WaitForSocket, and a connected socket is handed back in blocking mode.
 * ConnWithTime makes a fresh socket for each attempt and waits once for the full time-out.
 * ConnWithRetry makes up to three sockets, each waited on in up to five one-second slices. The
 * stop and preempt flags are checked all along.
 */
#include "http/connect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "http/socket_io.h"

namespace enqx {
namespace {

// Bounds ResolveHost only; ConnWithTime's own lookup passes no limit and waits until the lookup
// ends or a flag is set.
constexpr auto kResolveLimit = std::chrono::milliseconds(2500);
// How often a pending name lookup looks at the flags.
constexpr auto kLookupSlice = std::chrono::milliseconds(100);
// ConnWithRetry's schedule: up to 3 sockets, each given up to 5 waits of 1000 ms, so at most about
// 15 seconds of waiting in all.
constexpr int kRetryTries = 3;
constexpr int kRetryWaits = 5;
constexpr int kRetryWaitMs = 1000;

// Only text that inet_pton accepts as an IPv4 address passes (result 1); anything else, IPv6 text
// included, goes to a lookup.
std::optional<in_addr> DottedAddress(const std::string& host) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return address;
    return std::nullopt;
}

std::optional<in_addr> SystemLookUp(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    // Only the first result is used; with AF_INET hints its ai_addr is a sockaddr_in, and the
    // address is copied out before the list is freed.
    const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

// A null flag counts as never set.
bool IsSet(const StopFlag* flag) {
    return flag && flag->load(std::memory_order_relaxed) != 0;
}

// Runs the resolver's lookup on a helper thread and waits for it in short slices, giving up when a
// flag is set or `limit` (if any) has passed. The thread owns copies of the host and the lookup
// and a share of the result, so an abandoned lookup touches nothing of the caller's.
std::optional<in_addr> LookUpWatching(const std::string& host, const NameResolver& resolver,
                                      std::optional<std::chrono::milliseconds> limit,
                                      const StopFlag* stopFlag, const StopFlag* preemptFlag) {
    struct Lookup {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        std::optional<in_addr> address;
    };
    // A flag already set means no thread is started at all.
    if (IsSet(stopFlag) || IsSet(preemptFlag))
        return std::nullopt;
    // Shared, so the detached thread keeps the result alive after this function has returned.
    auto lookup = std::make_shared<Lookup>();
    try {
        // The resolver's lookUp is captured by value, so the thread never refers to the caller's
        // resolver.
        std::thread([lookup, host, lookUp = resolver.lookUp] {
            const std::optional<in_addr> address = lookUp ? lookUp(host) : SystemLookUp(host);
            std::lock_guard guard(lookup->lock);
            lookup->address = address;
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // Failing to start the thread counts as a failed lookup.
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    // Without a limit the deadline is the clock's maximum, so only a flag or the lookup's end
    // leaves the loop.
    const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    std::unique_lock guard(lookup->lock);
    while (!lookup->done) {
        const auto now = Clock::now();
        if (IsSet(stopFlag) || IsSet(preemptFlag) || now >= deadline)
            return std::nullopt;
        // Each wait lasts at most one slice, so a flag set meanwhile is seen within 100 ms; with
        // 2500 ms left it waits 100 ms, with 30 ms left it waits 30 ms.
        lookup->finished.wait_until(guard, std::min(now + kLookupSlice, deadline));
    }
    return lookup->address;
}

sockaddr_in SocketAddress(in_addr address, int32_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // The port is narrowed to 16 bits and put in network byte order.
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr = address;
    return target;
}

// A non-blocking stream socket with its connection started; kNoSocket when it cannot be made.
int StartConnect(const sockaddr_in& target, int timeoutSeconds) {
    // SOCK_CLOEXEC keeps the socket out of programs started with exec.
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0)
        return kNoSocket;
    // A timeout of 0 or less leaves the socket without send and receive time-outs, as
    // ConnWithRetry asks.
    if ((timeoutSeconds > 0 && !SetSocketTimeouts(socket, timeoutSeconds)) ||
        !SetBlocking(socket, false)) {
        CloseSocket(socket);
        return kNoSocket;
    }
    // The immediate result is left aside: completion is learnt by waiting for writability.
    (void)::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return socket;
}

// Turns a connected socket back to blocking mode; -1 (socket closed) when that fails.
int32_t FinishConnection(int& socket, int& out) {
    if (!SetBlocking(socket, true)) {
        CloseSocket(socket);
        return -1;
    }
    out = socket;
    return 0;
}

}  // namespace

int32_t ConnWithTime(int& out, int seconds, int attempts, std::string_view hostText, int32_t port,
                     const StopFlag* stopFlag, const StopFlag* preemptFlag, const NetLog& log,
                     const NameResolver& resolver) {
    if (hostText.empty() || !stopFlag)
        return -1;
    const std::string host(hostText);
    std::optional<in_addr> address = DottedAddress(host);
    if (!address)
        address = LookUpWatching(host, resolver, std::nullopt, stopFlag, preemptFlag);
    if (!address)
        return -1;
    const sockaddr_in target = SocketAddress(*address, port);

    int socket = kNoSocket;
    // i advances only inside the body, after a timed-out or refused attempt; attempts of 0 or less
    // skip the loop and return -1.
    for (int i = 0; i < attempts && !IsSet(stopFlag) && !IsSet(preemptFlag);) {
        socket = StartConnect(target, seconds);
        if (socket == kNoSocket)
            return -1;
        const WaitResult waited =
            WaitForSocket(socket, POLLOUT, seconds * 1000, stopFlag, preemptFlag);
        if (waited == WaitResult::Stopped)
            break;
        if (waited == WaitResult::Ready && ConnectSucceeded(socket))
            return IsSet(stopFlag) || IsSet(preemptFlag) ? (CloseSocket(socket), -1)
                                                         : FinishConnection(socket, out);
        CloseSocket(socket);
        // Each timed-out or refused attempt is logged with its zero-based index; the last one also
        // logs a closing line and returns.
        log.Write("超时：" + std::to_string(i) + "次\n");
        if (++i == attempts) {
            log.Write("超时退出!\n");
            return -1;
        }
    }
    CloseSocket(socket);
    return -1;
}

int32_t ConnWithRetry(int& out, std::string_view hostText, int32_t port, const StopFlag* stopFlag,
                      const NameResolver& resolver) {
    const std::string host(hostText);
    std::optional<in_addr> address = DottedAddress(host);
    if (!address)
        address = ResolveHost(host, stopFlag, nullptr, resolver);
    if (!address)
        return -1;
    const sockaddr_in target = SocketAddress(*address, port);

    int socket = kNoSocket;
    bool connected = false;
    // The loop ends at the first connection; a try that fails closes its socket and the next try
    // starts a new one.
    for (int attempt = 0; attempt < kRetryTries && !connected && !IsSet(stopFlag); ++attempt) {
        socket = StartConnect(target, 0);
        if (socket == kNoSocket)
            return -1;
        for (int wait = 0; wait < kRetryWaits && !IsSet(stopFlag); ++wait) {
            const WaitResult waited =
                WaitForSocket(socket, POLLOUT, kRetryWaitMs, stopFlag, nullptr);
            // A one-second slice with no answer keeps the same connect pending for the next wait;
            // five such slices end the try.
            if (waited == WaitResult::TimedOut)
                continue;
            // Any other result ends the try: Ready with a successful connect, or a refusal, error
            // or stop.
            connected = waited == WaitResult::Ready && ConnectSucceeded(socket);
            break;  // connected, refused or stopped
        }
        if (!connected)
            CloseSocket(socket);
    }
    // A stop that arrives after connecting still fails the call.
    if (!connected || IsSet(stopFlag)) {
        CloseSocket(socket);
        return -1;
    }
    return FinishConnection(socket, out);
}

std::optional<in_addr> ResolveHost(std::string_view host, const StopFlag* stopFlag,
                                   const StopFlag* preemptFlag, const NameResolver& resolver) {
    return LookUpWatching(std::string(host), resolver, kResolveLimit, stopFlag, preemptFlag);
}

}  // namespace enqx
