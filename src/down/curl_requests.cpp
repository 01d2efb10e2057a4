/*
 * Wraps single libcurl easy transfers: a size query by HEAD, a short text GET with retries, a
 * byte-range GET, a reachability probe, and the option set that body transfers share. Each request
 * calls EnsureCurlGlobal and then makes its own easy handle, held by Easy so cleanup runs on every
 * return path. The write callbacks enforce a size cap by returning CURL_WRITEFUNC_ERROR, which
 * makes curl_easy_perform fail. When a stop flag is given, WatchStop becomes the progress
 * callback, so a set flag aborts the transfer.
 */
#include "down/curl_requests.h"

#include <curl/curl.h>

#include <memory>

#include "down/curl_ca_bundle.h"
#include "down/curl_global.h"
#include "down/engine.h"

namespace enqx {
namespace {

// Deleter for Easy: curl_easy_cleanup runs when the owning unique_ptr leaves scope, so the early
// returns leak no handle.
struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

// The last HTTP status, or 0 when libcurl has none, because the getinfo result is not checked.
long ResponseCode(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

size_t AppendToText(char* data, size_t size, size_t count, void* target) {
    auto& text = *static_cast<std::string*>(target);
    const size_t bytes = size * count;
    // Comparing against the remaining room instead of adding cannot overflow. Example: with
    // 1048000 of 1048576 bytes held, a 1000-byte chunk exceeds the 576 left and aborts the
    // transfer with a write error.
    if (bytes > kMaxCurlTextBytes - text.size())
        return CURL_WRITEFUNC_ERROR;
    text.append(data, bytes);
    return bytes;
}

// Ends the transfer (non-zero) once the stop flag is set; libcurl calls it in every phase.
int WatchStop(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const StopFlag*>(flag)->load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

}  // namespace

void SetTransferOptions(CURL* handle, const Engine& engine, curl_xferinfo_callback progress,
                        void* data) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    UseBuiltInTrust(handle, engine);
    // libcurl calls the xferinfo callback only when NOPROGRESS is 0.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, data);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A mirror that stalls would otherwise hold the transfer forever.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With a limit of 1 byte/s, a transfer is aborted once it stays below that rate for
    // lowSpeedSeconds.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, engine.lowSpeedSeconds());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kCurlConnectSeconds);
}

double GetCurlFileSize(const Engine& engine, const std::string& url, bool writeErrors,
                       const StopFlag* stopFlag) {
    EnsureCurlGlobal();
    Easy handle(curl_easy_init());
    if (!handle)
        return 0.0;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HEADER, 0L);
    // NOBODY sends a HEAD request, so only headers arrive and the length comes from
    // Content-Length.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    UseBuiltInTrust(h, engine);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A mirror that stalls before its reply would otherwise hold the task forever.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, engine.lowSpeedSeconds());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kCurlConnectSeconds);
    // The flag is passed to libcurl as void*, so its const is cast away; WatchStop only reads it.
    if (stopFlag) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchStop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<StopFlag*>(stopFlag));
    }
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        if (writeErrors)
            engine.Err("curl_easy_perform() failed:  %s\n", curl_easy_strerror(result));
        return -1.0;
    }
    // The length of an error page or of a redirect is not the size of the file.
    const long code = ResponseCode(h);
    // FOLLOWLOCATION is not set here, so a 301 or 302 reply stops at this check with -1.
    if (code < 200 || code > 299)
        return -1.0;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1.0;
    // libcurl reports -1 when the reply carried no Content-Length, and that becomes -1.0.
    return length < 0 ? -1.0 : static_cast<double>(length);
}

int32_t CurlGetToText(const Engine& engine, const std::string& url, std::string& text,
                      const StopFlag* stopFlag) {
    EnsureCurlGlobal();
    Easy handle(curl_easy_init());
    if (!handle)
        return -1;
    CURL* h = handle.get();
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendToText);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    UseBuiltInTrust(h, engine);
    // An error page is not the text asked for.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    if (stopFlag) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchStop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<StopFlag*>(stopFlag));
    }
    // Up to 3 tries reuse the same handle, and the stop flag is checked before each one. Clearing
    // `body` drops partial data from a failed try. Example: 204 / 100 == 2 is accepted; 304 gives
    // 3 and is rejected.
    for (int attempt = 0; attempt < 3 && !(stopFlag && stopFlag->load() != 0); ++attempt) {
        body.clear();
        if (curl_easy_perform(h) == CURLE_OK && ResponseCode(h) / 100 == 2) {
            text = std::move(body);
            return 1;
        }
    }
    return -1;
}

namespace {

// The body being collected and its cap, which is the requested size.
struct RangeBody {
    std::string bytes;
    uint64_t limit = 0;
};

size_t AppendRange(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<RangeBody*>(target);
    const size_t bytes = size * count;
    if (bytes > body.limit - body.bytes.size())
        return CURL_WRITEFUNC_ERROR;  // more than asked for: a whole file, not the range
    body.bytes.append(data, bytes);
    return bytes;
}

}  // namespace

int32_t CurlGetRange(const Engine& engine, const std::string& url, uint64_t offset, uint64_t size,
                     std::string& bytes, const StopFlag* stopFlag) {
    // Offsets are capped at 2^62 and size at kMaxCurlRangeBytes, so offset + size - 1 cannot
    // overflow.
    if (size == 0 || size > kMaxCurlRangeBytes || offset > (uint64_t{1} << 62))
        return -1;
    EnsureCurlGlobal();
    Easy handle(curl_easy_init());
    if (!handle)
        return -1;
    CURL* h = handle.get();
    RangeBody body;
    body.limit = size;
    // The range end is inclusive: offset 100 with size 50 gives "100-149".
    const std::string range = std::to_string(offset) + "-" + std::to_string(offset + size - 1);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kCurlConnectSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kRangeSeconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendRange);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    UseBuiltInTrust(h, engine);
    if (stopFlag) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchStop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<StopFlag*>(stopFlag));
    }
    // A short 206 reply fails as well, and so does a 200 reply even if its body fits.
    if (curl_easy_perform(h) != CURLE_OK || ResponseCode(h) != 206 || body.bytes.size() != size)
        return -1;
    bytes = std::move(body.bytes);
    return 1;
}

namespace {

// Reports every byte as taken, so the body is neither kept nor written to libcurl's default
// output.
size_t DiscardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

int32_t ProbeUrl(const Engine& engine, const std::string& url, const StopFlag* stopFlag) {
    EnsureCurlGlobal();
    Easy handle(curl_easy_init());
    // Returns a libcurl code even when no handle could be made.
    if (!handle)
        return CURLE_FAILED_INIT;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    UseBuiltInTrust(h, engine);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kProbeConnectSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kProbeTotalSeconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DiscardBody);
    if (stopFlag) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, WatchStop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<StopFlag*>(stopFlag));
    }
    // FAILONERROR is not set here, so any HTTP reply, a 404 included, yields CURLE_OK (0).
    return static_cast<int32_t>(curl_easy_perform(h));
}

}  // namespace enqx
