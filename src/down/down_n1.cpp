#include "down/down_n1.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>

#include "down/down_log.h"
#include "down/engine.h"
#include "down/remote_size.h"
#include "down/segment_workers.h"
#include "http/url.h"

namespace enqx {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStartSpacing{100};
constexpr milliseconds kSupervisePause{100};
constexpr milliseconds kPreemptionPause{5000};
constexpr int32_t kHttpRestartDelay = 5000;
constexpr int32_t kFtpRestartDelay = 10000;

// The target opened for writing at explicit offsets, created when missing, and locked against a
// second writer (the file is not shared while a task writes it). Invalid with errno set on
// failure.
UniqueFd OpenTarget(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        fd.Reset();
    return fd;
}

uint64_t SizeOnDisk(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool AllDone(const SegmentList& segments) {
    for (const auto& segment : segments) {
        if (segment->done.load() != segment->length)
            return false;
    }
    return !segments.empty();
}

}  // namespace

CDownN1::~CDownN1() {
    // Workers still running here belong to a run cut short by an error; they end before the task.
    stopFlag.store(1);
    finishEvent.Set();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

int32_t CDownN1::Download(const char* urlList, const char* directory, WindowHandle window,
                          int32_t taskId, int32_t period) {
    {
        std::lock_guard guard(countersLock);
        counters.taskId = taskId;
    }
    const std::string_view list(urlList);
    DownItem item;
    item.directory = directory;
    // The file is named after the text behind the list's last "/". That name comes from outside
    // and must stay a plain name inside the directory.
    std::string_view name = list.substr(list.rfind('/') + 1);
    name = name.substr(0, name.find("\r\n")).substr(0, kPathCapacity - 1);
    if (name.empty() || name == "." || name == "..") {
        engine.Log("input szUrl error\n");
        return 0;
    }
    item.fileName = name;

    size_t pos = 0;
    while (pos < list.size()) {
        const size_t end = list.find("\r\n", pos);
        const bool finalLine = end == std::string_view::npos;
        const std::string line(list.substr(pos, finalLine ? std::string_view::npos : end - pos));
        pos = finalLine ? list.size() : end + 2;
        if (finalLine && line.empty())
            break;
        if (line.size() >= kUrlCapacity || line.find('/') == std::string::npos) {
            engine.Log("input szUrl error\n");
            if (finalLine)
                break;
            return 0;
        }
        const int64_t size = GetRemoteFileSize(engine, line, &stopFlag);
        // A mirror that cannot tell the size is left out; it must not fix the size for the rest.
        if (size <= 0) {
            engine.Log("size fail: %s\n", line.c_str());
            continue;
        }
        if (item.size == 0)
            item.size = size;
        if (size != item.size) {
            engine.Log("size equal fail: %s", line.c_str());
            continue;
        }
        item.urls.push_back(line);
    }
    if (stopFlag.load() != 0)
        return 0;
    item.itemId = engine.NextItemId();
    items.push_back(std::move(item));
    return RunSegments(window, period);
}

int32_t CDownN1::RunSegments(WindowHandle window, int32_t period) {
    if (items.empty())
        return 0;
    DownItem& item = items.front();
    urlCount = static_cast<int32_t>(item.urls.size());
    if (urlCount == 0)
        return 0;
    segmentCount = urlCount * threadsPerUrl;
    if (item.size <= 0)
        return 0;
    const uint64_t size = static_cast<uint64_t>(item.size);
    {
        std::lock_guard guard(countersLock);
        counters.total = item.size;
    }
    const std::string target = item.directory + item.fileName;
    engine.Log("%s\n", target.c_str());
    struct stat before {};
    const bool targetExisted = ::stat(target.c_str(), &before) == 0;
    target_ = OpenTarget(target);
    const int fd = target_.get();
    if (!target_.valid()) {
        engine.Log("CreateFile error: %d\n", errno);
        return 0;
    }
    item.fileHandle = fd;
    if (window) {
        meter_.window = window;
        {
            std::lock_guard guard(countersLock);
            counters.running = 1;
        }
        if (!timer_.Start(milliseconds(period), [this] { OnProgressTimer(meter_, *this); })) {
            target_.Reset();
            item.fileHandle = -1;
            return 0;
        }
    }

    if (LoadBlockLog(engine, target, segments_, blockLog_) &&
        SegmentsFitFile(segments_, size, SizeOnDisk(fd))) {
        segmentCount = static_cast<int32_t>(segments_.size());
        if (AllDone(segments_)) {
            engine.Log("has down\n");
            timer_.Stop();
            blockLog_->Remove();
            target_.Reset();
            item.fileHandle = -1;
            return 1;
        }
        uint64_t downloaded = 0;
        for (auto& segment : segments_) {
            LinkSegment(*segment, fd, size);
            segment->doneAtStart = segment->done.load();
            downloaded += segment->done.load();
        }
        std::lock_guard guard(countersLock);
        counters.downloaded += static_cast<int64_t>(downloaded);
        counters.percent = PercentOf(static_cast<uint64_t>(counters.downloaded), size);
    } else {
        // A missing, damaged or foreign log is never trusted: the file is divided anew and the
        // log replaced.
        if (blockLog_)
            engine.Log("log does not fit\n");
        blockLog_.reset();
        segments_.clear();
        if (!MakeSegments(item, target)) {
            // No mirror can be fetched with this downloader (only http and ftp can): nothing is
            // started and a target made by this run is taken away again.
            engine.Log("no usable mirror\n");
            timer_.Stop();
            if (!targetExisted)
                ::unlink(target.c_str());
            target_.Reset();
            item.fileHandle = -1;
            return 0;
        }
    }

    preemptFlags_ = std::make_unique<StopFlag[]>(segments_.size());
    workers_ = std::vector<Worker>(segments_.size());
    for (size_t i = 0; i < segments_.size(); ++i) {
        DownSegment& segment = *segments_[i];
        segment.preemptFlag = &preemptFlags_[i];
        segment.startTick = engine.Ticks();
        if (segment.state == 0) {
            ++finishedCount_;
            continue;
        }
        if (i > 0)
            std::this_thread::sleep_for(kStartSpacing);
        StartWorker(static_cast<int>(i));
    }
    Supervise();
    return Finish(window);
}

// Divides the file among the mirrors that can be split, one segment per mirror. A mirror whose
// URL cannot be split, or whose protocol is neither http nor ftp, gets no share at all: the file
// is divided among the usable ones only, so no range is left without a segment.
bool CDownN1::MakeSegments(DownItem& item, const std::string& target) {
    struct Mirror {
        int32_t protocol;
        std::string host, objectPath, user, password;
        int32_t port;
    };
    std::vector<Mirror> mirrors;
    for (const std::string& url : item.urls) {
        const int32_t protocol = JudgeProtocol(url);
        item.user.clear();
        item.password.clear();
        const bool split =
            (protocol == kProtocolHttp &&
             SplitHttpUrl(url, item.host, item.port, item.objectPath) == 1) ||
            (protocol == kProtocolFtp && SplitFtpUrl(url, item.host, item.port, item.objectPath,
                                                     item.user, item.password) == 0);
        if (!split) {
            engine.Log("SplitUrl error: %s\n", url.c_str());
            continue;
        }
        mirrors.push_back(
            {protocol, item.host, item.objectPath, item.user, item.password, item.port});
        if (mirrors.size() * static_cast<size_t>(threadsPerUrl) >= kMaxSegments)
            break;
    }
    if (mirrors.empty())
        return false;
    segmentCount = static_cast<int32_t>(mirrors.size()) * threadsPerUrl;
    const uint64_t size = static_cast<uint64_t>(item.size);
    const uint64_t share = size / static_cast<uint64_t>(segmentCount);
    uint64_t offset = 0;
    for (const Mirror& mirror : mirrors) {
        for (int32_t t = 0; t < threadsPerUrl; ++t) {
            auto segment = std::make_unique<DownSegment>();
            segment->protocol = mirror.protocol;
            segment->itemId = item.itemId;
            segment->segmentId = engine.NextSegmentId();
            segment->start = offset;
            const bool last = static_cast<int32_t>(segments_.size()) == segmentCount - 1;
            segment->length = last ? size - offset : share;
            segment->host = mirror.host;
            segment->objectPath = mirror.objectPath;
            segment->user = mirror.user;
            segment->password = mirror.password;
            segment->port = mirror.port;
            segment->blockSize = blockSize;
            LinkSegment(*segment, item.fileHandle, size);
            segments_.push_back(std::move(segment));
            offset += share;
        }
    }
    // Without a log the download still runs; it just cannot be resumed.
    CreateBlockLog(engine, target, segments_, blockLog_);
    return true;
}

void CDownN1::LinkSegment(DownSegment& segment, int fileHandle, uint64_t fileSize) {
    segment.stopFlag = &stopFlag;
    segment.task = this;
    segment.fileHandle = fileHandle;
    segment.fileSize = fileSize;
    segment.lastSyncTick = engine.Ticks();
}

bool CDownN1::StartWorker(int index) {
    DownSegment& segment = *segments_[index];
    int32_t (*body)(DownSegment&) = segment.protocol == kProtocolHttp  ? &HttpSegmentWorker
                                    : segment.protocol == kProtocolFtp ? &FtpSegmentWorker
                                                                       : nullptr;
    if (!body) {
        StartWaiter(index);
        ++finishedCount_;
        return true;
    }
    Worker& worker = workers_[index];
    {
        std::lock_guard guard(workersLock_);
        worker.live = true;
        worker.ended = false;
    }
    try {
        worker.thread = std::thread([this, index, body] {
            body(*segments_[index]);
            {
                std::lock_guard guard(workersLock_);
                workers_[index].ended = true;
            }
            workerEnded_.notify_all();
        });
    } catch (const std::system_error&) {
        // Counts as a failed worker: the supervision starts it again later.
        std::lock_guard guard(workersLock_);
        worker.ended = true;
        return false;
    }
    return true;
}

void CDownN1::StartWaiter(int index) {
    try {
        workers_[index].thread = std::thread([this] { FinishWaiter(*this); });
    } catch (const std::system_error&) {
        // The waiter only holds the slot; the segment is finished either way.
    }
}

void CDownN1::JoinWorker(int index) {
    Worker& worker = workers_[index];
    if (worker.thread.joinable())
        worker.thread.join();
    std::lock_guard guard(workersLock_);
    worker.live = false;
    worker.ended = false;
}

void CDownN1::WaitForEndedWorker() {
    std::unique_lock guard(workersLock_);
    workerEnded_.wait(guard, [this] {
        bool anyLive = false;
        for (const Worker& worker : workers_) {
            if (worker.live && worker.ended)
                return true;
            anyLive = anyLive || worker.live;
        }
        return !anyLive;
    });
}

// Gives a moved segment time to get going before the next choice. Ends early when a stop is asked
// for or a worker ends, which needs the driver's attention anyway.
void CDownN1::PauseAfterPreemption() {
    const auto end = std::chrono::steady_clock::now() + kPreemptionPause;
    std::unique_lock guard(workersLock_);
    while (stopFlag.load() == 0 && std::chrono::steady_clock::now() < end) {
        for (const Worker& worker : workers_) {
            if (worker.live && worker.ended)
                return;
        }
        workerEnded_.wait_for(guard, kSupervisePause);
    }
}

void CDownN1::Preempt(int finished, int slow) {
    preemptFlags_[slow].fetch_add(1);
    JoinWorker(slow);
    preemptFlags_[slow].fetch_sub(1);
    DownSegment& from = *segments_[finished];
    DownSegment& to = *segments_[slow];
    to.host = from.host;
    to.objectPath = from.objectPath;
    to.user = from.user;
    to.password = from.password;
    to.port = from.port;
    to.protocol = from.protocol;
    to.startDelay = 0;
    UpdateBlockLog(to);
    StartWorker(slow);
    PauseAfterPreemption();
}

// Asks every worker to end: the run cannot be completed.
void CDownN1::GiveUp() {
    givenUp_ = true;
    for (size_t i = 0; i < segments_.size(); ++i)
        preemptFlags_[i].fetch_add(1);
}

void CDownN1::Supervise() {
    while (finishedCount_ < segmentCount && stopFlag.load() == 0 && !givenUp_) {
        std::this_thread::sleep_for(kSupervisePause);
        WaitForEndedWorker();
        for (int i = 0; i < segmentCount; ++i) {
            {
                std::lock_guard guard(workersLock_);
                if (!workers_[i].live || !workers_[i].ended)
                    continue;
            }
            JoinWorker(i);
            DownSegment& segment = *segments_[i];
            segment.startDelay = 0;
            if (segment.writeFailed) {
                // The disk refused the data (full, file too large, I/O error): fetching it again
                // cannot help.
                engine.Log("write fail, give up\n");
                GiveUp();
                break;
            }
            if (segment.state != 0) {
                if (stopFlag.load() != 0)
                    continue;  // a stopped task starts nothing new
                segment.startDelay =
                    segment.protocol == kProtocolFtp ? kFtpRestartDelay : kHttpRestartDelay;
                StartWorker(i);
                continue;
            }
            if (stopFlag.load() == 0) {
                const int slow = PickSlowSegment(engine, i, segments_, segmentCount);
                engine.Log("re: %d", slow);
                if (slow != -1)
                    Preempt(i, slow);
            }
            StartWaiter(i);
            ++finishedCount_;
        }
    }
}

int32_t CDownN1::Finish(WindowHandle window) {
    finishEvent.Set();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
    const bool complete = AllDone(segments_);
    if (blockLog_) {
        if (complete) {
            blockLog_->Remove();
        } else {
            // What the workers wrote since their last sync is synced and claimed now, so the
            // next run resumes exactly where this one stopped.
            for (auto& segment : segments_)
                SyncSegment(*segment);
            blockLog_->Close();
        }
    }
    timer_.Stop();
    if (window) {
        DownProgress report = meter_.report;
        {
            std::lock_guard guard(countersLock);
            report.downloaded = static_cast<uint64_t>(counters.downloaded);
            report.total = static_cast<uint64_t>(counters.total);
            report.taskId = counters.taskId;
        }
        report.state = 0;
        report.speed = 0;
        report.hours = report.minutes = report.seconds = 0;
        report.percent = PercentOf(report.downloaded, report.total);
        if (complete) {
            report.downloaded = report.total;
            report.percent = 100;
        }
        window->Post(WM_DOWN_PROGRESS, reinterpret_cast<uintptr_t>(engine.KeepFinalReport(report)),
                     0);
    }
    target_.Reset();
    items.front().fileHandle = -1;
    engine.Log("quit\n");
    return complete ? 1 : 0;
}

}  // namespace enqx
