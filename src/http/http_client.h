// Plain HTTP/1.1 over the engine's own connections: one request per connection, replies read with
// the rules of http_reply.h. No TLS: only "http://" URLs take this path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/net_log.h"
#include "platform/stop_flag.h"

namespace enqx {

// The size of the file at an http URL from the "Content-Length: " of a GET reply's first 1024
// bytes, following a 301 between tries; up to 5 tries. -1 on failure. Each step that fails is
// written to `log`.
int64_t GetHttpFileSize(std::string_view url, const StopFlag* stopFlag, const NetLog& log);

// Fetches an http URL (wide text) into `buffer` of `capacity` bytes, which must hold the size
// announced by GetHttpFileSize plus a terminating zero. Follows up to 5 redirects (301). 1 when a
// 2xx reply with a complete header block arrived, else 0; `length` is set (and the body copied
// with its zero) only when exactly the announced size arrived. The size query logs to `log`. A
// set `stopFlag` (may be null) ends every wait of the request within a moment, with 0.
int32_t HttpGetToMemory(std::u16string_view url, char* buffer, size_t capacity, size_t* length,
                        const NetLog& log, const StopFlag* stopFlag = nullptr);

// Posts `body` with the JSON POST template; the reply is read once and discarded. False when the
// URL cannot be split, true otherwise (also when nothing could be sent). A null `stopFlag` is
// never set.
bool HttpPostJson(std::string_view url, std::string_view extraHeaders, const StopFlag* stopFlag,
                  std::string_view body);

// Sends the long GET, with a range line for `first` and `length` unless `length` is 0; a set flag
// (either may be null) ends a send that waits for room.
void SendRangedGet(int socket, std::string_view host, std::string_view objectPath, int64_t first,
                   int64_t length, const StopFlag* stopFlag = nullptr,
                   const StopFlag* preemptFlag = nullptr);

using OnBytes = void (*)(int64_t count, void* context);

// Receives up to `want` bytes in receives of at most 256 bytes, waiting up to `seconds` for each,
// until a flag is set, the peer closes or a wait times out. Calls `onBytes` (if given) with each
// count. A failed receive is written to `log`. Returns the number of bytes held; 0 when the
// buffer or a flag is missing.
int64_t RecvAll(int socket, char* buffer, int64_t want, int seconds, const StopFlag* stopFlag,
                const StopFlag* preemptFlag, OnBytes onBytes, void* context, const NetLog& log);

}  // namespace enqx
