#include "down/down_nn.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "down/down_log.h"
#include "down/engine.h"
#include "down/remote_size.h"
#include "http/url.h"
#include "platform/file_name.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

constexpr int kMaxRestarts = 6;
constexpr auto kSuperviseNap = std::chrono::milliseconds(100);
constexpr auto kRestartDelay = std::chrono::milliseconds(1000);

bool FitsPath(const std::string& path) {
    return path.size() < kPathCapacity;
}

// Opens (creating it when missing) and closes the partial file; errno is kept on failure. What
// is there in its place but no partial file of ours (a link, say) is removed, never followed.
bool TouchFile(const std::string& path) {
    return UniqueFd(OpenOwnFileForWriting(path)).valid();
}

}  // namespace

CDownNN::~CDownNN() {
    abandoned_ = true;
    JoinAll();
}

int32_t CDownNN::Download(const char* urlList, const char* directory, WindowHandle window,
                          int32_t taskId) {
    {
        std::lock_guard guard(countersLock);
        counters.taskId = taskId;
    }
    const std::string text = urlList;
    const std::string folder = directory;
    size_t begin = 0;
    for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
        const LineResult line = AddItem(text.substr(begin, end - begin), folder);
        if (line == LineResult::Refused)
            return 0;
        if (line == LineResult::Stop)
            break;
    }
    if (begin < text.size()) {
        const std::string last = text.substr(begin);
        if (last.find('/') != std::string::npos && AddItem(last, folder) == LineResult::Refused)
            return 0;
    }
    if (Stopped())
        items.clear();
    return RunJobs(window);
}

CDownNN::LineResult CDownNN::AddItem(const std::string& line, const std::string& directory) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) {
        engine.Log("input szUrl error\n");
        return LineResult::Stop;
    }
    DownItem item;
    item.itemId = engine.NextItemId();
    item.fileName = line.substr(slash + 1);
    item.directory = directory;
    item.urls.push_back(line);
    // Refused rather than cut or followed: a name that is no plain file name, or a path or URL
    // that does not fit its buffer, would make the task write or fetch something else.
    if (!IsPlainFileName(item.fileName) || !FitsPath(directory + item.fileName + ".rj!")) {
        engine.Log("input file name error\n");
        return LineResult::Refused;
    }
    item.size = GetRemoteFileSize(engine, line, &stopFlag);
    if (SplitHttpUrl(line, item.host, item.port, item.objectPath) != 1) {
        engine.Log("SplitHttpUrl error\n");
        return LineResult::Stop;
    }
    if (std::string("https:/").size() + item.objectPath.size() >= kPathCapacity) {
        engine.Log("input szUrl error\n");
        return LineResult::Refused;
    }
    items.push_back(std::move(item));
    return LineResult::Added;
}

int32_t CDownNN::RunJobs(WindowHandle window) {
    if (items.empty()) {
        finishEvent.Set();
        return 0;
    }
    runs_.reserve(items.size());
    for (DownItem& item : items) {
        if (!StartJob(item, window)) {
            // Ends the workers already started without touching the task's stop flag: this is a
            // failure of the run, not a stop request.
            abandoned_ = true;
            JoinAll();
            finishEvent.Set();
            return 0;
        }
    }
    Supervise();
    JoinAll();

    int32_t result = 1;
    for (const auto& job : jobs) {
        const auto announced = static_cast<int64_t>(job->remoteLength);
        const bool complete =
            job->status == 0 && FileSize(job->tempPath) == static_cast<uint64_t>(announced);
        if (!complete) {
            result = 0;
        } else if (std::rename(job->tempPath.c_str(), job->finalPath.c_str()) != 0) {
            engine.Err("%s, rename error: %d\n", job->tempPath.c_str(), errno);
            result = 0;
        } else if (job->follower && job->followed == announced) {
            job->follower->Complete(job->finalPath);
        }
    }
    finishEvent.Set();
    return result;
}

bool CDownNN::StartJob(DownItem& item, WindowHandle window) {
    item.finalPath = item.directory + item.fileName;
    // A link where the file belongs is never taken for the file nor written through.
    if (!RemoveIfLink(item.finalPath)) {
        engine.Out("CreateFile error: %d\n", errno);
        return false;
    }
    if (FileExists(item.finalPath)) {
        // A complete file stays; another one is fetched again. Without a known remote size the
        // file on disk is kept, so an unreachable mirror never costs a finished download.
        const std::optional<uint64_t> size = FileSize(item.finalPath);
        if (size && item.size >= 0 && *size == static_cast<uint64_t>(item.size)) {
            item.state = 0;
            return true;
        }
        if (item.size >= 0)
            std::remove(item.finalPath.c_str());
    }
    item.tempPath = item.finalPath + ".rj!";
    if (!MakeDirectoryPath(item.tempPath) || !TouchFile(item.tempPath)) {
        engine.Out("CreateFile error: %d\n", errno);
        return false;
    }
    jobs.push_back(
        std::make_unique<CurlTransfer>(engine, item, window, stopFlag, abandoned_, TaskId()));
    runs_.push_back(std::make_unique<JobRun>(JobRun{jobs.back().get(), {}}));
    StartWorker(*runs_.back());
    return true;
}

void CDownNN::StartWorker(JobRun& run) {
    {
        std::lock_guard guard(runLock_);
        run.ended = false;
    }
    run.thread = std::thread([this, &run] {
        JobWorker(*run.job);
        std::lock_guard guard(runLock_);
        run.ended = true;
        runEnded_.notify_all();
    });
}

void CDownNN::Supervise() {
    size_t finished = 0;
    int restarts = 0;
    while (finished < runs_.size() && !Stopped()) {
        std::this_thread::sleep_for(kSuperviseNap);
        std::vector<JobRun*> ended;
        {
            std::unique_lock lock(runLock_);
            runEnded_.wait(lock, [&] {
                for (const auto& run : runs_) {
                    if (run->ended && !run->collected)
                        ended.push_back(run.get());
                }
                return !ended.empty();
            });
        }
        for (JobRun* run : ended) {
            if (Stopped())
                break;
            run->thread.join();
            if (run->job->refused) {
                abandoned_ = true;  // the other files' transfers end too: the task has failed
                return;
            }
            if (run->job->status == 0) {
                run->collected = true;
                ++finished;
                continue;
            }
            std::this_thread::sleep_for(kRestartDelay);
            if (Stopped())
                return;  // a stop during the pause starts nothing more
            StartWorker(*run);
            if (++restarts >= kMaxRestarts)
                return;
        }
    }
}

void CDownNN::JoinAll() {
    for (const auto& run : runs_) {
        if (run->thread.joinable())
            run->thread.join();
    }
}

}  // namespace enqx
