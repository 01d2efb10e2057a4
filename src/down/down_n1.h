// The segmented socket downloader: one file from several mirrors at once, one segment (a
// contiguous byte range with its own thread and connection) per mirror, resumable through the
// block log beside the target.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "down/block_log.h"
#include "down/down_base.h"
#include "down/down_segment.h"
#include "down/task_meter.h"
#include "platform/message.h"
#include "platform/periodic_timer.h"
#include "platform/unique_fd.h"

namespace enqx {

class CDownN1 : public CDownBase {
  public:
    CDownN1(Engine& owner, int32_t taskId) : CDownBase(owner, kTaskSegmented, taskId) {}
    ~CDownN1() override;

    // Runs after the input checks; `directory` ends in "/" and exists. Asks every mirror of
    // `urlList` for the file's size, keeps those that agree and runs the segments. 1 when the file
    // is complete on disk, 0 otherwise.
    int32_t Download(const char* urlList, const char* directory, WindowHandle window,
                     int32_t taskId, int32_t period);

    // The driver for the task's single item; same result.
    int32_t RunSegments(WindowHandle window, int32_t period);

  private:
    // One slot per segment: the thread that currently serves it.
    struct Worker {
        std::thread thread;
        bool live = false;   // a segment worker runs (not a FinishWaiter, not nothing)
        bool ended = false;  // that worker has returned; guarded by workersLock_
    };

    bool MakeSegments(DownItem& item, const std::string& target);
    void LinkSegment(DownSegment& segment, int fileHandle, uint64_t fileSize);
    // Starts the worker of the segment's protocol; an unknown protocol gets a FinishWaiter and
    // counts as finished. False when no thread could be made.
    bool StartWorker(int index);
    void StartWaiter(int index);
    // Blocks until a live segment worker has ended (at once when none is live).
    void WaitForEndedWorker();
    void PauseAfterPreemption();
    void JoinWorker(int index);
    void Preempt(int finished, int slow);
    void Supervise();
    void GiveUp();
    int32_t Finish(WindowHandle window);

    // The target file the segments write into; a member, so that even a run cut short closes it
    // only after the destructor has joined the workers that write through it.
    UniqueFd target_;
    TaskMeter meter_;
    PeriodicTimer timer_;
    SegmentList segments_;
    std::unique_ptr<BlockLog> blockLog_;
    std::unique_ptr<StopFlag[]> preemptFlags_;
    std::vector<Worker> workers_;
    std::mutex workersLock_;
    std::condition_variable workerEnded_;
    int finishedCount_ = 0;
    bool givenUp_ = false;  // a write failed; the run ends unfinished
};

}  // namespace enqx
