#include "down/curl_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "down/curl_global.h"
#include "down/curl_job_meter.h"
#include "down/curl_requests.h"
#include "down/curl_segmented.h"
#include "down/engine.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

// Bytes gathered in memory before they go to the partial file, so that the many small pieces
// libcurl delivers become few large writes.
constexpr size_t kStreamBufferBytes = 256 * 1024;

// The shortest time between two progress messages of a job, in milliseconds.
constexpr uint32_t kProgressIntervalMs = 50;

// A length beyond 64 bits is no file's length; it counts as none.
int64_t AnnouncedSize(const CurlTransfer& job) {
    return job.remoteLength < 9223372036854775808.0 ? static_cast<int64_t>(job.remoteLength) : -1;
}

// Puts an empty partial file in place of the old one so that the next transfer fetches the file
// from its first byte. A new file rather than the old one emptied: whoever still reads the old
// bytes (the unpacking that runs beside the download) keeps reading those, and can tell by the
// file's identity that they are not the bytes of the file that will be complete.
bool StartOver(CurlTransfer& job) {
    job.follower.reset();
    if (::unlink(job.tempPath.c_str()) != 0 && errno != ENOENT)
        return false;
    if (!UniqueFd(OpenOwnFileForWriting(job.tempPath, 0)).valid())
        return false;
    job.localStart = 0;
    job.current = 0;
    job.speedBase = 0;
    return true;
}

// Makes sure the follower has been given exactly the partial file's kept bytes before new ones
// arrive: one that followed the previous attempt up to the file's end goes on; otherwise a new one
// reads the kept bytes once, here, so the finished file never has to be read again.
void FollowContent(CurlTransfer& job) {
    const ContentSinkFactory& factory = job.engine.contentSinks();
    const int64_t length = AnnouncedSize(job);
    if (!factory || length < 0) {
        job.follower.reset();
        return;
    }
    if (job.follower && job.followed == job.localStart && job.followedLength == length)
        return;
    job.follower = factory(job.finalPath, static_cast<uint64_t>(length));
    job.followed = job.localStart;
    job.followedLength = length;
    if (!job.follower || job.localStart == 0)
        return;
    const UniqueFd kept(::open(job.tempPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!kept.valid() ||
        !FeedFilePrefix(*job.follower, kept.get(), static_cast<uint64_t>(job.localStart)))
        job.follower.reset();  // verification then reads the finished file as before
}

long ReplyCode(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

CURLcode Transfer(CurlTransfer& job) {
    CURL* handle = curl_easy_init();
    if (!handle)
        return CURLE_FAILED_INIT;
    job.handle = handle;
    job.written = 0;
    job.overflow = false;
    curl_easy_setopt(handle, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(job.localStart));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnJobWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &job);
    SetTransferOptions(handle, job.engine, OnJobProgress, &job);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    CURLcode result = curl_easy_perform(handle);
    // A server that ignores the range and sends the whole file again: keep nothing of the old
    // partial file and take the file from its first byte, so the body is never stored twice.
    if (result == CURLE_RANGE_ERROR && job.localStart > 0 && ReplyCode(handle) == 200 &&
        StartOver(job)) {
        FollowContent(job);
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
        job.written = 0;
        result = curl_easy_perform(handle);
    }
    if (job.stream) {
        if (std::fclose(job.stream) != 0 && result == CURLE_OK)
            result = CURLE_WRITE_ERROR;
        job.stream = nullptr;
    }
    job.handle = nullptr;
    curl_easy_cleanup(handle);
    return result;
}

}  // namespace

int32_t JobKindOf(const std::string& fileName) {
    if (fileName == "enqx.7z")
        return kJobPackage;
    if (fileName == "k5.rpk")
        return kJobK5;
    if (fileName == "data.rpk")
        return kJobData;
    return kJobCheckList;
}

CurlTransfer::CurlTransfer(Engine& owner, const DownItem& item, WindowHandle receiver,
                           const StopFlag& taskStop, const std::atomic<bool>& runAbandoned,
                           int32_t task)
    : engine(owner),
      kind(JobKindOf(item.fileName)),
      window(receiver),
      tempPath(item.tempPath),
      url("https:/" + item.objectPath),
      stopFlag(taskStop),
      finalPath(item.finalPath),
      taskId(task),
      abandoned(runAbandoned),
      sizeLimit(owner.SizeLimit(item.fileName)) {}

DownJob CurlTransfer::Snapshot() const {
    DownJob job;
    job.kind = kind;
    job.status = status;
    job.taskId = taskId;
    (servedUrl.empty() ? url : servedUrl).copy(job.url, sizeof job.url - 1);
    job.current = current;
    job.speed = speed;
    job.remoteLength = remoteLength;
    return job;
}

int32_t JobWorker(CurlTransfer& job) {
    job.remoteLength = GetCurlFileSize(job.engine, job.url, true, &job.stopFlag);
    if (job.remoteLength == -1.0) {
        job.engine.Out("%s, get remote file length error\n", job.tempPath.c_str());
        return 0;
    }
    std::optional<uint64_t> local = FileSize(job.tempPath);
    if (!local) {
        job.engine.Out("%s, get local file length error\n", job.tempPath.c_str());
        return 0;
    }
    // A server announcing more than the file may have is lying or serving something else;
    // nothing of its body is stored, and retrying the same server would only hear the same.
    if (job.sizeLimit && AnnouncedSize(job) > *job.sizeLimit) {
        job.engine.Out("%s, remote file length %.0f beyond %lld\n", job.tempPath.c_str(),
                       job.remoteLength, static_cast<long long>(*job.sizeLimit));
        job.refused = true;
        return 0;
    }
    // A large file goes over several connections when the engine allows it.
    switch (FetchInSegments(job)) {
        case SegmentedResult::Complete:
            if (FileSize(job.tempPath) == static_cast<uint64_t>(AnnouncedSize(job)))
                job.status = 0;
            return 1;
        case SegmentedResult::Unfinished:
            return 0;
        case SegmentedResult::NotUsed:
        case SegmentedResult::OneConnection:
            break;
    }
    // One connection appends: what several connections left goes back to its gapless front.
    const SegmentSettings& segments = job.engine.segments();
    const std::shared_ptr<PresentRanges> present =
        segments.presentRanges ? segments.presentRanges(job.finalPath) : nullptr;
    if (!KeepFrontOnly(job.engine, job.tempPath, ~uint64_t{0}, present.get())) {
        job.engine.Out("%s, get local file length error\n", job.tempPath.c_str());
        return 0;
    }
    local = FileSize(job.tempPath);
    if (!local) {
        job.engine.Out("%s, get local file length error\n", job.tempPath.c_str());
        return 0;
    }
    job.localStart = static_cast<int64_t>(*local);
    // A partial file longer than the file can never be completed by resuming it.
    if (job.localStart > AnnouncedSize(job) && !StartOver(job)) {
        job.engine.Out("%s, get local file length error\n", job.tempPath.c_str());
        return 0;
    }
    job.current = job.localStart;
    FollowContent(job);

    CURLcode result = EnsureCurlGlobal() ? Transfer(job) : CURLE_FAILED_INIT;
    // A body longer than announced cannot be trusted; the next attempt starts from byte 0.
    if (job.overflow)
        StartOver(job);
    if (result != CURLE_OK) {
        job.engine.Err("curl_easy_perform() failed: %s, %s\n", job.tempPath.c_str(),
                       curl_easy_strerror(result));
    }
    // Complete only when the bytes on disk are exactly the announced size, and never after a
    // body that ran past it.
    if (!job.overflow && job.current == AnnouncedSize(job) &&
        FileSize(job.tempPath) == static_cast<uint64_t>(AnnouncedSize(job))) {
        job.status = 0;
    }
    return result == CURLE_OK ? 1 : 0;
}

size_t OnJobWrite(char* data, size_t size, size_t count, void* context) {
    auto& job = *static_cast<CurlTransfer*>(context);
    const size_t bytes = size * count;
    if (!job.stream) {
        // Only the file itself goes into the partial file: the whole file, or the part asked for.
        const long code = ReplyCode(job.handle);
        if (code != 206 && !(code == 200 && job.localStart == 0))
            return CURL_WRITEFUNC_ERROR;
        UniqueFd fd(OpenOwnFileForWriting(job.tempPath, O_APPEND));
        job.stream = fd.valid() ? ::fdopen(fd.get(), "ab") : nullptr;
        if (!job.stream)
            return CURL_WRITEFUNC_ERROR;
        fd.Take();  // the stream owns the descriptor now
        if (!job.streamBuffer)
            job.streamBuffer = std::make_unique<char[]>(kStreamBufferBytes);
        std::setvbuf(job.stream, job.streamBuffer.get(), _IOFBF, kStreamBufferBytes);
    }
    if (static_cast<int64_t>(bytes) > AnnouncedSize(job) - job.localStart - job.written) {
        job.overflow = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Under a speed cap the bytes wait here; the transfer's own reads then slow down with them.
    if (RateLimit* limit = job.engine.rateLimit(); limit && !limit->Take(bytes, &job.stopFlag))
        return CURL_WRITEFUNC_ERROR;
    if (std::fwrite(data, 1, bytes, job.stream) != bytes)
        return CURL_WRITEFUNC_ERROR;
    if (job.follower) {
        job.follower->Update(reinterpret_cast<const uint8_t*>(data), bytes);
        job.followed += static_cast<int64_t>(bytes);
    }
    job.written += static_cast<int64_t>(bytes);
    return bytes;
}

int OnJobProgress(void* context, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* job = static_cast<CurlTransfer*>(context);
    if (!job)
        return 0;
    if (job->stopFlag.load(std::memory_order_relaxed) != 0 ||
        job->abandoned.load(std::memory_order_relaxed))
        return 1;
    if (job->remoteLength == 0)
        return 1;
    int64_t candidate = 0;
    if (__builtin_add_overflow(job->localStart, now, &candidate) || candidate > AnnouncedSize(*job))
        return 0;
    job->current = candidate;
    const bool sampled = UpdateJobMeter(*job, job->current);
    WriteJobPercent(*job);  // only at a change of the whole percentage
    // libcurl calls this for every piece it receives, a thousand times a second on a fast line;
    // the window is sent the progress at most every kProgressIntervalMs, and always the last
    // byte and each new speed sample.
    const uint32_t tick = job->engine.Ticks();
    const bool due =
        tick - job->lastReportTick >= kProgressIntervalMs || job->current == AnnouncedSize(*job);
    if ((job->current != static_cast<int64_t>(job->lastReported) && due) || sampled) {
        job->lastReported = static_cast<uint64_t>(job->current);
        job->lastReportTick = tick;
        if (job->window) {
            const DownJob snapshot = job->Snapshot();
            job->window->Send(WM_DOWN_PROGRESS, reinterpret_cast<uintptr_t>(&snapshot), 999);
        }
    }
    return 0;
}

}  // namespace enqx
