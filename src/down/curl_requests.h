// Two small libcurl operations beside the file downloader: the size of a remote file (a HEAD
// request) and a short GET whose body is returned as text.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "down/down_item.h"

namespace enqx {

class Engine;

// The size the server announces for `url`: -1.0 when the request fails, the reply is not a 2xx
// one or announces no length; 0.0 when no libcurl handle could be made. With `writeErrors` a
// failed transfer writes "curl_easy_perform() failed:  %s\n" to the engine's console errors. The
// connection (with its TLS handshake) has a bounded time; a set `stopFlag` (may be null) ends the
// request within a moment, in any phase.
double GetCurlFileSize(const Engine& engine, const std::string& url, bool writeErrors = false,
                       const StopFlag* stopFlag = nullptr);

// How long a libcurl connection, TLS handshake included, may take.
constexpr long kCurlConnectSeconds = 30;

// The options every body transfer of the engine shares: redirects followed (at most 5), the
// built-in trust, no signals, a bounded connection, the engine's low-speed limit, and `progress`
// called with `data` as the transfer goes.
void SetTransferOptions(CURL* handle, const Engine& engine, curl_xferinfo_callback progress,
                        void* data);

// Fetches `url` (2 s time limit per try, up to 3 tries). 1 with `text` set to the whole body of a
// 2xx reply, -1 otherwise (`text` untouched). Bodies above kMaxCurlTextBytes are refused. A set
// `stopFlag` (may be null) ends the request within a moment and tries no more.
int32_t CurlGetToText(const Engine& engine, const std::string& url, std::string& text,
                      const StopFlag* stopFlag = nullptr);

constexpr size_t kMaxCurlTextBytes = 1 << 20;

// Fetches the bytes [offset, offset + size) of `url` with a range request. 1 with `bytes` set
// when the server answered 206 with exactly those bytes; -1 otherwise (a server that ignores
// ranges, an error, a stop), `bytes` untouched. Sizes above kMaxCurlRangeBytes are refused. The
// connection has kCurlConnectSeconds and the whole request kRangeSeconds; a set `stopFlag` (may
// be null) ends it within a moment.
int32_t CurlGetRange(const Engine& engine, const std::string& url, uint64_t offset, uint64_t size,
                     std::string& bytes, const StopFlag* stopFlag = nullptr);
constexpr uint64_t kMaxCurlRangeBytes = 64u << 20;
constexpr long kRangeSeconds = 60;

// One request to a mirror's base URL to learn whether it answers: the libcurl result code, 0 when
// any reply arrived (an error page too). The body is discarded. The connection may take
// kProbeConnectSeconds and the whole request kProbeTotalSeconds, so a mirror that accepts and
// never answers cannot hold the probe; a set `stopFlag` (may be null) ends it within a moment.
int32_t ProbeUrl(const Engine& engine, const std::string& url, const StopFlag* stopFlag = nullptr);
constexpr long kProbeConnectSeconds = 5;
constexpr long kProbeTotalSeconds = 15;

}  // namespace enqx
