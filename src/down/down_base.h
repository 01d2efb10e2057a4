// The base of both task kinds. A task object lives exactly as long as one Engine::DownNN / DownN1
// call; the stop operations reach it through its engine's task registry. What only one kind uses
// lives in that kind: the segment workers and the task meter in CDownN1, the jobs in CDownNN.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "down/down_item.h"
#include "down/engine.h"
#include "platform/event.h"
#include "platform/message.h"

namespace enqx {

enum TaskKind : int32_t { kTaskSegmented = 1, kTaskCurl = 2 };

class CDownBase {
  public:
    CDownBase(Engine& owner, int32_t taskKind, int32_t taskId);
    virtual ~CDownBase();
    CDownBase(const CDownBase&) = delete;
    CDownBase& operator=(const CDownBase&) = delete;

    // The checks every run makes before downloading, in their fixed order; each failure logs its
    // text. On success `directoryOut` is the directory ending in "/", made on disk.
    bool CheckInput(const char* urlList, const char* directory, std::string& directoryOut);

    int32_t TaskId();

    Engine& engine;  // the engine that runs the task: its log, console, ticks and ids
    StopFlag stopFlag{0};
    const int32_t kind;
    int32_t blockSize = 204800;  // bytes per chunk of a segment worker
    int32_t urlCount = 0;
    int32_t threadsPerUrl = 1;
    int32_t segmentCount = 0;
    ManualResetEvent finishEvent;  // set once the run has ended

    std::mutex countersLock;
    DownCounters counters;  // guarded by countersLock

    std::vector<DownItem> items;
};

}  // namespace enqx
