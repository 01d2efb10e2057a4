#include "down/exports.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "down/down_log.h"
#include "down/down_n1.h"
#include "down/down_nn.h"
#include "down/engine.h"
#include "platform/message_pump.h"

namespace enqx {
namespace {

constexpr auto kStopSettle = std::chrono::milliseconds(100);

// Registers the task, runs its checks and its download, and removes it again. The finish event is
// set here as well, so that a stop waiting for a run that ended early (for example on an input
// check) is released. `stopped` tells whether a stop request reached the task.
// A run that throws ends with 0: its task is stopped (its threads wind down when it is
// destroyed) and removed like any other.
template <typename Task, typename RunFn>
int32_t RunRegistered(Engine& engine, std::shared_ptr<Task> task, RunFn run, bool& stopped) {
    engine.Register(task);
    int32_t result = 0;
    bool failed = false;
    try {
        result = run(*task);
    } catch (...) {
        failed = true;
    }
    const bool stopRequested = task->stopFlag.load() != 0;
    if (failed) {
        DownLog("task error\n");
        task->stopFlag.store(1);
    }
    task->finishEvent.Set();
    stopped = engine.Unregister(task.get()) && stopRequested;
    return result;
}

// Runs the body of an exported function; nothing thrown leaves it: it is logged and the function
// returns 0.
template <typename Body>
int32_t Guarded(const char* name, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        try {
            DownLog("%s error\n", name);
        } catch (...) {
        }
        return 0;
    }
}

// The caller's directory as held in the task's 256-byte buffer; a null stays null.
std::unique_ptr<std::string> CopyText(const char* text) {
    return text ? std::make_unique<std::string>(text) : nullptr;
}

const char* TextOrNull(const std::unique_ptr<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

}  // namespace
}  // namespace enqx

using enqx::DownLog;
using enqx::Engine;

extern "C" int32_t NN_Down_nn(const char* urlList, const char* directory, enqx::WindowHandle window,
                              int32_t taskId, int32_t /*period*/) {
    return enqx::Guarded("NN_Down_nn", [&]() -> int32_t {
        Engine& engine = Engine::Current();
        if (!engine.ready) {
            DownLog("init fail");
            return 0;
        }
        DownLog("NN_nn in --> id: %d", taskId);
        const auto urls = enqx::CopyText(urlList);
        const auto folder = enqx::CopyText(directory);
        bool stopped = false;
        int32_t result = enqx::RunRegistered(
            engine, std::make_shared<enqx::CDownNN>(taskId),
            [&](enqx::CDownNN& task) -> int32_t {
                std::string checkedDirectory;
                if (!task.CheckInput(enqx::TextOrNull(urls), enqx::TextOrNull(folder),
                                     checkedDirectory))
                    return 0;
                return task.Download(urls->c_str(), checkedDirectory.c_str(), window, taskId);
            },
            stopped);
        if (stopped)
            result = enqx::kTaskStopped;
        DownLog("NN_nn out <-- id: %d, exit: %d", taskId, result);
        return result;
    });
}

extern "C" int32_t NN_Down_n1(const char* urlList, const char* directory, enqx::WindowHandle window,
                              int32_t taskId, int32_t period) {
    return enqx::Guarded("NN_Down_n1", [&]() -> int32_t {
        Engine& engine = Engine::Current();
        if (!engine.ready) {
            DownLog("init fail");
            return 0;
        }
        const auto urls = enqx::CopyText(urlList);
        const auto folder = enqx::CopyText(directory);
        bool stopped = false;  // a stopped segmented task reports 0, never -199
        return enqx::RunRegistered(
            engine, std::make_shared<enqx::CDownN1>(taskId),
            [&](enqx::CDownN1& task) -> int32_t {
                std::string checkedDirectory;
                if (!task.CheckInput(enqx::TextOrNull(urls), enqx::TextOrNull(folder),
                                     checkedDirectory))
                    return 0;
                return task.Download(urls->c_str(), checkedDirectory.c_str(), window, taskId,
                                     period);
            },
            stopped);
    });
}

extern "C" int32_t NN_Stop(int32_t taskId) {
    return enqx::Guarded("NN_Stop", [&]() -> int32_t {
        Engine& engine = Engine::Current();
        if (!engine.ready) {
            DownLog("init fail");
            return 0;
        }
        DownLog("NN_Stop in --> id: %d", taskId);
        std::shared_ptr<enqx::CDownBase> task;
        {
            std::lock_guard guard(engine.registryLock);
            for (const auto& entry : engine.taskRegistry) {
                if (entry->TaskId() == taskId) {
                    task = entry;
                    task->stopFlag.store(1);
                    break;
                }
            }
        }
        if (!task) {
            DownLog("NN_stop out <-- id: null");
            return 0;
        }
        task->stopFlag.fetch_add(1);
        if (task->kind == enqx::kTaskSegmented || task->kind == enqx::kTaskCurl) {
            // From a thread with a message loop the senders this task waits for are served
            // meanwhile.
            enqx::WaitWhileHandlingMessages(task->finishEvent);
            std::this_thread::sleep_for(enqx::kStopSettle);
        } else {
            DownLog("NN_stop type error");
        }
        DownLog("NN_stop out <-- id: %d", task->TaskId());
        return 1;
    });
}

extern "C" int32_t New_Stop() {
    return enqx::Guarded("New_Stop", [&]() -> int32_t {
        Engine& engine = Engine::Current();
        if (!engine.ready) {
            DownLog("init fail");
            return 0;
        }
        {
            std::lock_guard guard(engine.registryLock);
            for (const auto& task : engine.taskRegistry)
                task->stopFlag.store(1);
        }
        std::this_thread::sleep_for(enqx::kStopSettle);
        return 1;
    });
}
