#include "down/curl_range.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "down/curl_global.h"
#include "down/curl_requests.h"
#include "down/engine.h"
#include "down/mirror_set.h"
#include "down/range_plan.h"
#include "down/range_reply.h"
#include "platform/fd_io.h"
#include "platform/prefix_feed.h"
#include "platform/present_ranges.h"

namespace enqx {
namespace {

// The pause before a connection whose request failed asks again (another mirror, most often).
constexpr auto kRetryPause = std::chrono::milliseconds(300);
constexpr auto kPauseStep = std::chrono::milliseconds(20);
// A request asks for about this many seconds of the connection's own speed.
constexpr double kRequestSeconds = 2.0;

enum class RangeOutcome { Done, Failed, IgnoresRanges, Stopped, WriteFailed };

// One ranged GET of a claim.
struct RangeRequest {
    RangeFetchShared& shared;
    size_t mirror;
    RangeClaim claim;
    uint64_t position;     // where the next byte of the reply belongs
    std::string header;    // the header block of the current reply
    bool checked = false;  // the reply was judged usable
    bool cut = false;      // the range was cut shorter (split) or is complete
    bool ignoresRanges = false;
    bool writeFailed = false;
    CURL* handle = nullptr;
};

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto& request = *static_cast<RangeRequest*>(context);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // A new status line (after a redirect or an interim reply) starts a new header block.
    if (line.substr(0, 5) == "HTTP/")
        request.header.clear();
    if (request.header.size() + bytes <= 64 * 1024)
        request.header.append(line);
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto& request = *static_cast<RangeRequest*>(context);
    RangeFetchShared& shared = request.shared;
    const size_t bytes = size * count;
    if (!request.checked) {
        long code = 0;
        curl_easy_getinfo(request.handle, CURLINFO_RESPONSE_CODE, &code);
        if (code == 200) {
            request.ignoresRanges = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!UsableBodyLength(static_cast<int32_t>(code), request.header, request.claim.from,
                              shared.fileSize))
            return CURL_WRITEFUNC_ERROR;
        request.checked = true;
    }
    // Under a speed cap the bytes wait here, all connections of the engine sharing the cap.
    if (RateLimit* limit = shared.engine.rateLimit();
        limit && !limit->Take(bytes, &shared.taskStop))
        return CURL_WRITEFUNC_ERROR;
    const uint64_t allowed = shared.plan.Accept(request.claim.segment, request.position, bytes);
    if (allowed > 0) {
        if (!WriteFullyAt(shared.fd, data, static_cast<size_t>(allowed), request.position)) {
            request.writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        shared.plan.Written(request.claim.segment, allowed);
        shared.present.Add(request.position, request.position + allowed);
        if (shared.feed)
            shared.feed->Written(request.position, reinterpret_cast<const uint8_t*>(data),
                                 static_cast<size_t>(allowed));
        shared.mirrors.Served(request.mirror, allowed);
        request.position += allowed;
    }
    if (allowed < bytes) {
        request.cut = true;  // the rest of the range is another connection's now
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

int OnTransferInfo(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<RangeRequest*>(context)->shared.Stopping() ? 1 : 0;
}

// Fetches [claim.from, claim.end); `got` receives the bytes written.
RangeOutcome Fetch(CURL* handle, RangeFetchShared& shared, size_t mirror, const RangeClaim& claim,
                   uint64_t& got) {
    RangeRequest request{shared, mirror, claim, claim.from, {}};
    request.handle = handle;
    const std::string range = std::to_string(claim.from) + "-" + std::to_string(claim.end - 1);
    curl_easy_setopt(handle, CURLOPT_URL, shared.mirrors.url(mirror).c_str());
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &request);
    SetTransferOptions(handle, shared.engine, OnTransferInfo, &request);
    const CURLcode result = curl_easy_perform(handle);
    got = request.position - claim.from;
    if (request.writeFailed)
        return RangeOutcome::WriteFailed;
    if (request.ignoresRanges)
        return RangeOutcome::IgnoresRanges;
    if (shared.Stopping())
        return RangeOutcome::Stopped;
    if (request.cut || (result == CURLE_OK && request.checked))
        return RangeOutcome::Done;  // what the reply left of the range goes back to the plan
    shared.engine.Err("curl_easy_perform() failed: %s, %s\n", shared.mirrors.url(mirror).c_str(),
                      curl_easy_strerror(result));
    return RangeOutcome::Failed;
}

// Sleeps `pause` unless the transfer ends first.
void Pause(const RangeFetchShared& shared, std::chrono::milliseconds pause) {
    for (auto slept = std::chrono::milliseconds(0); slept < pause && !shared.Stopping();
         slept += kPauseStep)
        std::this_thread::sleep_for(kPauseStep);
}

}  // namespace

bool RangeFetchShared::Stopping() const {
    return ending.load(std::memory_order_relaxed) || abandoned.load(std::memory_order_relaxed) ||
           taskStop.load(std::memory_order_relaxed) != 0;
}

void RunRangeConnection(RangeFetchShared& shared) {
    CURL* handle = EnsureCurlGlobal() ? curl_easy_init() : nullptr;
    std::optional<size_t> mirror = handle ? shared.mirrors.Join() : std::nullopt;
    bool counted = true;  // still counted in `live`
    uint64_t requestBytes = std::min(shared.maxRequest, 4 * shared.minRequest);
    while (mirror && !shared.Stopping()) {
        // A connection more than wanted ends between two ranges (one at a time: the count is
        // taken down as the decision is made).
        int now = shared.live.load();
        if (now > shared.wanted.load() && shared.live.compare_exchange_strong(now, now - 1)) {
            counted = false;
            break;
        }
        const std::optional<RangeClaim> claim = shared.plan.Take();
        if (!claim)
            break;
        // The range in requests sized to the connection's speed.
        RangeOutcome outcome = RangeOutcome::Done;
        for (uint64_t position = claim->from; outcome == RangeOutcome::Done;) {
            const std::optional<uint64_t> end =
                shared.plan.NextRequest(claim->segment, position, requestBytes);
            if (!end)
                break;
            const auto began = std::chrono::steady_clock::now();
            const uint64_t asked = *end - position;
            uint64_t got = 0;
            outcome = Fetch(handle, shared, *mirror, {claim->segment, position, *end}, got);
            position += got;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (got > 0 && seconds > 0)
                requestBytes =
                    std::clamp<uint64_t>(static_cast<uint64_t>(got / seconds * kRequestSeconds),
                                         shared.minRequest, shared.maxRequest);
            if (got < asked)
                break;  // cut short (split, or a shorter reply): the plan knows what is left
        }
        shared.plan.Drop(claim->segment);
        if (outcome == RangeOutcome::IgnoresRanges) {
            shared.noRanges = true;
            shared.ending = true;
        } else if (outcome == RangeOutcome::WriteFailed) {
            shared.writeFailed = true;
            shared.ending = true;
        } else if (outcome == RangeOutcome::Failed) {
            // A fresh connection, to the mirror with the fewest now (rarely the same one).
            shared.mirrors.Failed(*mirror);
            shared.mirrors.Leave(*mirror);
            mirror.reset();
            curl_easy_cleanup(handle);
            handle = curl_easy_init();
            if (!handle)
                break;
            Pause(shared, kRetryPause);
            mirror = shared.mirrors.Join();
            continue;
        }
    }
    if (mirror)
        shared.mirrors.Leave(*mirror);
    if (handle)
        curl_easy_cleanup(handle);
    if (counted)
        shared.live.fetch_sub(1);
}

}  // namespace enqx
