#include "down/curl_segmented.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "down/connection_count.h"
#include "down/curl_job.h"
#include "down/curl_job_meter.h"
#include "down/curl_range.h"
#include "down/engine.h"
#include "down/mirror_set.h"
#include "down/range_plan.h"
#include "down/segment_workers.h"
#include "platform/files.h"
#include "platform/prefix_feed.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

constexpr auto kDriverNap = std::chrono::milliseconds(50);
// The window over which the total speed is judged before the connection count changes.
constexpr uint32_t kAdaptIntervalMs = 1000;
// The shortest time between two progress messages, as for one connection.
constexpr uint32_t kProgressIntervalMs = 50;
// Connections started over one file's transfer at most (each ends when no work is left for it).
constexpr int kMaxConnectionStarts = 256;

bool FileHasLog(const std::string& partialPath) {
    struct stat st {};
    return ::lstat(BlockLogPath(partialPath).c_str(), &st) == 0;
}

// The file's URLs on every mirror, the task's own first, each once.
std::vector<std::string> MirrorUrls(const CurlTransfer& job) {
    const SegmentSettings& settings = job.engine.segments();
    std::vector<std::string> urls{job.url};
    if (settings.mirrors) {
        for (std::string& url : settings.mirrors(job.url)) {
            if (!url.empty() && std::find(urls.begin(), urls.end(), url) == urls.end())
                urls.push_back(std::move(url));
        }
    }
    return urls;
}

// The place fields of the block log's records: the task's own URL, split as a record keeps it.
void SetRecordLocation(DownSegment& location, const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t slash = url.find('/', hostStart);
    location.host =
        url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    if (location.host.empty())
        location.host = "-";
    location.objectPath = slash == std::string::npos ? "/" : url.substr(slash);
    location.port = 443;
}

// The bytes from the front without a gap among `ranges` (sorted by start).
uint64_t FrontOf(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    uint64_t front = 0;
    for (const auto& [first, end] : ranges) {
        if (first > front)
            break;
        front = std::max(front, end);
    }
    return front;
}

class SegmentedFetch {
  public:
    SegmentedFetch(CurlTransfer& job, std::vector<std::string> urls, uint64_t fileSize)
        : job_(job),
          settings_(job.engine.segments()),
          fileSize_(fileSize),
          mirrors_(std::move(urls)),
          plan_(job.engine, job.tempPath, fileSize,
                settings_.blockStarts ? settings_.blockStarts(job.finalPath)
                                      : std::vector<uint64_t>{},
                settings_.minRangeBytes, location_) {
        SetRecordLocation(location_, job.url);
    }

    ~SegmentedFetch() {
        if (shared_)
            shared_->ending = true;
        JoinConnections();
    }

    SegmentedResult Run();

  private:
    bool Prepare();
    bool ClaimFile();
    bool OpenNewFile();
    void Follow();
    void Drive();
    void StartConnection();
    void JoinConnections();
    void Report(bool last);
    void Adapt();
    bool Sync();
    SegmentedResult End();

    CurlTransfer& job_;
    const SegmentSettings& settings_;
    const uint64_t fileSize_;
    DownSegment location_;  // filled before the plan makes its first record
    MirrorSet mirrors_;
    RangePlan plan_;
    UniqueFd writer_;
    UniqueFd reader_;
    std::shared_ptr<PresentRanges> present_;
    std::unique_ptr<PrefixFeed> feed_;
    std::unique_ptr<RangeFetchShared> shared_;
    std::unique_ptr<ConnectionCount> count_;
    std::vector<std::thread> connections_;
    int starts_ = 0;
    uint32_t adaptTick_ = 0;
    uint64_t adaptWritten_ = 0;
    uint32_t syncTick_ = 0;
};

bool SegmentedFetch::OpenNewFile() {
    writer_.Reset();
    if (::unlink(job_.tempPath.c_str()) != 0 && errno != ENOENT)
        return false;
    writer_ = UniqueFd(OpenOwnFileForWriting(job_.tempPath, 0));
    return writer_.valid();
}

// The record of present ranges describes the file (none present yet) before the file has its
// whole length: a reader never takes the length of a file with gaps for its bytes.
bool SegmentedFetch::ClaimFile() {
    struct stat st {};
    if (::fstat(writer_.get(), &st) != 0)
        return false;
    present_->Claim(st.st_dev, st.st_ino);
    return true;
}

bool SegmentedFetch::Prepare() {
    present_ = settings_.presentRanges ? settings_.presentRanges(job_.finalPath) : nullptr;
    if (!present_)
        present_ = std::make_shared<PresentRanges>();
    writer_ = UniqueFd(OpenOwnFileForWriting(job_.tempPath, 0));
    struct stat st {};
    if (!writer_.valid() || ::fstat(writer_.get(), &st) != 0)
        return false;
    const uint64_t onDisk = static_cast<uint64_t>(st.st_size);
    const bool hadLog = FileHasLog(job_.tempPath);
    if (hadLog && !ClaimFile())
        return false;
    if (!hadLog || !plan_.Resume(onDisk)) {
        // Without a log the file holds its bytes from the front (one connection wrote it);
        // with one that cannot be believed, nothing of it is.
        uint64_t kept = hadLog || onDisk > fileSize_ ? 0 : onDisk;
        if (kept == 0 && onDisk > 0 && !OpenNewFile())
            return false;
        if (kept > 0 && ::fdatasync(writer_.get()) != 0)
            kept = 0;
        if (!ClaimFile())
            return false;
        present_->Add(0, kept);
        // As many ranges as connections may come, so that each added connection finds a range
        // of its own rather than having to split one.
        const size_t ranges = static_cast<size_t>(std::max(1, settings_.maxConnections));
        // The log is there before the file has any gap, so a file with gaps always has one.
        if (!plan_.Divide(ranges, kept))
            return false;
    }
    for (const auto& [first, end] : plan_.WrittenRanges())
        present_->Add(first, end);
    // The file at its whole length (sparse): each connection writes within it.
    if (::ftruncate(writer_.get(), static_cast<off_t>(fileSize_)) != 0 ||
        ::fstat(writer_.get(), &st) != 0)
        return false;
    reader_ = UniqueFd(::open(job_.tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat readSt {};
    return reader_.valid() && ::fstat(reader_.get(), &readSt) == 0 && readSt.st_ino == st.st_ino &&
           readSt.st_dev == st.st_dev;
}

// A new follower is given the bytes kept on disk (read back once) and then the arriving ones.
void SegmentedFetch::Follow() {
    job_.follower.reset();
    feed_.reset();
    const ContentSinkFactory& factory = job_.engine.contentSinks();
    if (!factory)
        return;
    job_.follower = factory(job_.finalPath, fileSize_);
    job_.followed = 0;
    job_.followedLength = static_cast<int64_t>(fileSize_);
    if (!job_.follower)
        return;
    feed_ = std::make_unique<PrefixFeed>(*job_.follower, reader_.get());
    for (const auto& [first, end] : plan_.WrittenRanges()) {
        if (!feed_->Written(first, nullptr, static_cast<size_t>(end - first))) {
            feed_.reset();
            job_.follower.reset();  // verification then reads the finished file
            return;
        }
    }
}

void SegmentedFetch::StartConnection() {
    ++starts_;
    shared_->live.fetch_add(1);
    connections_.emplace_back([this] { RunRangeConnection(*shared_); });
}

void SegmentedFetch::JoinConnections() {
    for (std::thread& connection : connections_) {
        if (connection.joinable())
            connection.join();
    }
    connections_.clear();
}

void SegmentedFetch::Report(bool last) {
    job_.current = static_cast<int64_t>(plan_.written());
    job_.servedUrl = mirrors_.url(mirrors_.leading());
    const bool sampled = UpdateJobMeter(job_, job_.current);
    WriteJobPercent(job_);
    const uint32_t tick = job_.engine.Ticks();
    const bool due = tick - job_.lastReportTick >= kProgressIntervalMs || last;
    if ((job_.current != static_cast<int64_t>(job_.lastReported) && due) || sampled) {
        job_.lastReported = static_cast<uint64_t>(job_.current);
        job_.lastReportTick = tick;
        if (job_.window) {
            const DownJob snapshot = job_.Snapshot();
            job_.window->Send(WM_DOWN_PROGRESS, reinterpret_cast<uintptr_t>(&snapshot), 999);
        }
    }
}

void SegmentedFetch::Adapt() {
    const uint32_t tick = job_.engine.Ticks();
    const uint32_t elapsed = tick - adaptTick_;
    if (elapsed < kAdaptIntervalMs)
        return;
    const uint64_t written = plan_.written();
    // Judged only while every wanted connection runs; otherwise the count is not what it is.
    if (shared_->live.load() >= shared_->wanted.load()) {
        const double speed = static_cast<double>(written - adaptWritten_) / elapsed;
        const int wanted = count_->Sample(speed);
        if (wanted != shared_->wanted.load())
            job_.engine.Out("%s, %d connections\n", job_.tempPath.c_str(), wanted);
        shared_->wanted = wanted;
    }
    adaptTick_ = tick;
    adaptWritten_ = written;
}

// The records claim what a data sync has put on disk, never more.
bool SegmentedFetch::Sync() {
    syncTick_ = job_.engine.Ticks();
    const auto written = plan_.WrittenNow();
    if (::fdatasync(writer_.get()) != 0)
        return false;
    return plan_.Synced(written);
}

void SegmentedFetch::Drive() {
    adaptTick_ = syncTick_ = job_.engine.Ticks();
    adaptWritten_ = plan_.written();
    while (!plan_.complete() && !shared_->Stopping()) {
        if (shared_->live.load() == 0 &&
            (mirrors_.usable() == 0 || !plan_.HasWork() || starts_ >= kMaxConnectionStarts))
            break;  // no mirror is left to ask, or nothing could be started
        // Every connection wanted goes at once, so each takes a range of its own from the start.
        while (shared_->live.load() < shared_->wanted.load() && mirrors_.usable() > 0 &&
               starts_ < kMaxConnectionStarts && plan_.HasWork())
            StartConnection();
        Report(false);
        Adapt();
        if (job_.engine.Ticks() - syncTick_ >= kSyncIntervalMs && !Sync())
            job_.engine.Out("%s, sync error\n", job_.tempPath.c_str());
        std::this_thread::sleep_for(kDriverNap);
    }
    shared_->ending = true;
    JoinConnections();
}

SegmentedResult SegmentedFetch::End() {
    Report(true);
    if (plan_.complete() && !shared_->writeFailed) {
        // Synced before the log goes: without a log the file counts as whole from the front.
        if (::fdatasync(writer_.get()) != 0 || !plan_.RemoveLog())
            return SegmentedResult::Unfinished;
        if (feed_)
            job_.followed = static_cast<int64_t>(feed_->given());
        return SegmentedResult::Complete;
    }
    if (shared_->noRanges.load()) {
        // One connection appends from the end of the bytes present from the front; the file is
        // cut there before the log goes, so a kill in between never leaves gaps without a log.
        const uint64_t front = FrontOf(plan_.WrittenRanges());
        present_->Keep(front);
        if (::fdatasync(writer_.get()) != 0 ||
            ::ftruncate(writer_.get(), static_cast<off_t>(front)) != 0 || !plan_.RemoveLog())
            return SegmentedResult::Unfinished;
        present_->Release();
        job_.follower.reset();
        return SegmentedResult::OneConnection;
    }
    Sync();
    return SegmentedResult::Unfinished;
}

SegmentedResult SegmentedFetch::Run() {
    if (!Prepare())
        return SegmentedResult::Unfinished;
    Follow();
    shared_.reset(new RangeFetchShared{
        job_.engine, plan_, mirrors_, *present_, feed_.get(), writer_.get(), fileSize_,
        std::max<uint64_t>(1, settings_.minRangeBytes),
        std::max<uint64_t>(1, std::max(settings_.minRangeBytes, settings_.maxRequestBytes)),
        job_.stopFlag, job_.abandoned});
    const int start = std::max<int>(
        1, std::min<int>(static_cast<int>(mirrors_.size()), settings_.maxConnections));
    count_ = std::make_unique<ConnectionCount>(start, settings_.maxConnections);
    shared_->wanted = count_->wanted();
    Drive();
    return End();
}

}  // namespace

SegmentedResult FetchInSegments(CurlTransfer& job) {
    const SegmentSettings& settings = job.engine.segments();
    const double announced = job.remoteLength;
    if (job.singleConnection || settings.maxConnections <= 1 || announced < 0 ||
        announced >= 9223372036854775808.0 ||
        static_cast<uint64_t>(announced) < std::max<uint64_t>(1, settings.minFileBytes))
        return SegmentedResult::NotUsed;
    SegmentedFetch fetch(job, MirrorUrls(job), static_cast<uint64_t>(announced));
    const SegmentedResult result = fetch.Run();
    if (result == SegmentedResult::OneConnection) {
        job.singleConnection = true;
        job.servedUrl.clear();  // the rest comes from the task's own mirror
    }
    return result;
}

bool KeepFrontOnly(Engine& engine, const std::string& partialPath, uint64_t most,
                   PresentRanges* present) {
    uint64_t keep = most;
    if (FileHasLog(partialPath)) {
        SegmentList segments;
        std::unique_ptr<BlockLog> log;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        if (LoadBlockLog(engine, partialPath, segments, log)) {
            for (const auto& segment : segments)
                ranges.emplace_back(segment->start, segment->start + segment->done.load());
            std::sort(ranges.begin(), ranges.end());
        }
        keep = std::min(keep, FrontOf(ranges));
        if (present)
            present->Keep(keep);
        const UniqueFd fd(::open(partialPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.valid() &&
            (::fstat(fd.get(), &st) != 0 || (static_cast<uint64_t>(st.st_size) > keep &&
                                             ::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0)))
            return false;
        // Cut first, then the log goes: a kill in between leaves a log that no longer fits the
        // file, which is never believed.
        if (log ? !log->Remove() : ::unlink(BlockLogPath(partialPath).c_str()) != 0)
            return false;
        if (present)
            present->Release();
        return true;
    }
    const UniqueFd fd(::open(partialPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || static_cast<uint64_t>(st.st_size) <= keep)
        return true;
    return ::ftruncate(fd.get(), static_cast<off_t>(keep)) == 0;
}

}  // namespace enqx

namespace enqx {

void ClaimLoggedRanges(Engine& engine, const std::string& partialPath, uint64_t fileSize,
                       PresentRanges& present) {
    if (!FileHasLog(partialPath))
        return;
    const UniqueFd fd(::open(partialPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return;
    present.Claim(st.st_dev, st.st_ino);
    SegmentList segments;
    std::unique_ptr<BlockLog> log;
    if (!LoadBlockLog(engine, partialPath, segments, log) ||
        !SegmentsFitFile(segments, fileSize, static_cast<uint64_t>(st.st_size)))
        return;
    for (const auto& segment : segments)
        present.Add(segment->start, segment->start + segment->done.load());
}

}  // namespace enqx
