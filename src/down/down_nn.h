// The libcurl downloader: one file per URL line, each fetched over HTTPS by a thread of its own as
// a single stream that resumes from the end of its ".rj!" partial file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "down/curl_job.h"
#include "down/curl_requests.h"
#include "down/down_base.h"
#include "platform/message.h"

namespace enqx {

class CDownNN : public CDownBase {
  public:
    CDownNN(Engine& owner, int32_t taskId) : CDownBase(owner, kTaskCurl, taskId) {}
    ~CDownNN() override;

    // Runs after the input checks; `directory` ends in "/" and exists. 1 when every file ended
    // complete, 0 otherwise.
    int32_t Download(const char* urlList, const char* directory, WindowHandle window,
                     int32_t taskId);

    // Fetches the items: makes the partial files, runs one worker per file, restarts failed
    // workers (at most 6 restarts in all) and gives each complete file its final name.
    int32_t RunJobs(WindowHandle window);

    std::vector<std::unique_ptr<CurlTransfer>> jobs;

  private:
    // A job's current worker thread and whether it has ended.
    struct JobRun {
        CurlTransfer* job;
        std::thread thread;
        bool ended = false;      // guarded by runLock_
        bool collected = false;  // the supervisor has counted the job as finished
    };

    enum class LineResult { Added, Refused, Stop };
    LineResult AddItem(const std::string& line, const std::string& directory);
    bool StartJob(DownItem& item, WindowHandle window);
    void StartWorker(JobRun& run);
    void Supervise();
    void JoinAll();
    bool Stopped() const { return stopFlag.load() != 0; }

    std::atomic<bool> abandoned_{false};  // the run gave up; every worker ends
    std::mutex runLock_;
    std::condition_variable runEnded_;
    std::vector<std::unique_ptr<JobRun>> runs_;
};

}  // namespace enqx
