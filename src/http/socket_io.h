// Small helpers over IPv4 stream sockets (plain file descriptors) for the engine's connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/stop_flag.h"

namespace enqx {

constexpr int kNoSocket = -1;

// Closes the socket if open and marks it closed.
void CloseSocket(int& socket);

bool SetBlocking(int socket, bool blocking);

// Sets the send and receive time-outs of a blocking socket.
bool SetSocketTimeouts(int socket, int seconds);

enum class WaitResult { Ready, TimedOut, Stopped, Failed };

// Waits up to `timeoutMs` for `events` (POLLIN / POLLOUT) on the socket, looking at the flags
// (either may be null) every 100 ms so that a stop ends the wait promptly.
WaitResult WaitForSocket(int socket, short events, int timeoutMs, const StopFlag* stopFlag,
                         const StopFlag* preemptFlag);

// Sends every byte (never raising SIGPIPE). When the socket cannot take more, waits for room in
// short slices that watch the flags (either may be null), each wait bounded by the socket's send
// time-out (none when it has none). False when the peer, the time-out or a flag stopped it.
bool SendAll(int socket, std::string_view data, const StopFlag* stopFlag = nullptr,
             const StopFlag* preemptFlag = nullptr);

// One receive of at most `capacity` bytes: the count, 0 when the peer closed, -1 on error or
// time-out.
long RecvOnce(int socket, char* buffer, size_t capacity);

// True when a non-blocking connect on the socket has completed without error.
bool ConnectSucceeded(int socket);

}  // namespace enqx
