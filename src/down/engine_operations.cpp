// The engine's four operations: register a task, run it and remove it again; stop one task or all.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "down/down_n1.h"
#include "down/down_nn.h"
#include "down/engine.h"
#include "down/exports.h"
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
        engine.Log("task error\n");
        task->stopFlag.store(1);
    }
    task->finishEvent.Set();
    stopped = engine.Unregister(task.get()) && stopRequested;
    return result;
}

// Runs the body of an operation; nothing thrown leaves it: it is logged and the result is 0.
template <typename Body>
int32_t Guarded(const Engine& engine, const char* name, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        try {
            engine.Log("%s error\n", name);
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

int32_t Engine::DownNN(const char* urlList, const char* directory, WindowHandle window,
                       int32_t taskId, int32_t /*period*/) {
    return Guarded(*this, "NN_Down_nn", [&]() -> int32_t {
        if (!ready) {
            Log("init fail");
            return 0;
        }
        Log("NN_nn in --> id: %d", taskId);
        const auto urls = CopyText(urlList);
        const auto folder = CopyText(directory);
        bool stopped = false;
        int32_t result = RunRegistered(
            *this, std::make_shared<CDownNN>(*this, taskId),
            [&](CDownNN& task) -> int32_t {
                std::string checkedDirectory;
                if (!task.CheckInput(TextOrNull(urls), TextOrNull(folder), checkedDirectory))
                    return 0;
                return task.Download(urls->c_str(), checkedDirectory.c_str(), window, taskId);
            },
            stopped);
        if (stopped)
            result = kTaskStopped;
        Log("NN_nn out <-- id: %d, exit: %d", taskId, result);
        return result;
    });
}

int32_t Engine::DownN1(const char* urlList, const char* directory, WindowHandle window,
                       int32_t taskId, int32_t period) {
    return Guarded(*this, "NN_Down_n1", [&]() -> int32_t {
        if (!ready) {
            Log("init fail");
            return 0;
        }
        const auto urls = CopyText(urlList);
        const auto folder = CopyText(directory);
        bool stopped = false;  // a stopped segmented task reports 0, never -199
        return RunRegistered(
            *this, std::make_shared<CDownN1>(*this, taskId),
            [&](CDownN1& task) -> int32_t {
                std::string checkedDirectory;
                if (!task.CheckInput(TextOrNull(urls), TextOrNull(folder), checkedDirectory))
                    return 0;
                return task.Download(urls->c_str(), checkedDirectory.c_str(), window, taskId,
                                     period);
            },
            stopped);
    });
}

int32_t Engine::Stop(int32_t taskId) {
    return Guarded(*this, "NN_Stop", [&]() -> int32_t {
        if (!ready) {
            Log("init fail");
            return 0;
        }
        Log("NN_Stop in --> id: %d", taskId);
        std::shared_ptr<CDownBase> task;
        {
            std::lock_guard guard(registryLock);
            for (const auto& entry : taskRegistry) {
                if (entry->TaskId() == taskId) {
                    task = entry;
                    task->stopFlag.store(1);
                    break;
                }
            }
        }
        if (!task) {
            Log("NN_stop out <-- id: null");
            return 0;
        }
        task->stopFlag.fetch_add(1);
        if (task->kind == kTaskSegmented || task->kind == kTaskCurl) {
            // From a thread with a message loop the senders this task waits for are served
            // meanwhile.
            WaitWhileHandlingMessages(task->finishEvent);
            std::this_thread::sleep_for(kStopSettle);
        } else {
            Log("NN_stop type error");
        }
        Log("NN_stop out <-- id: %d", task->TaskId());
        return 1;
    });
}

int32_t Engine::StopAll() {
    return Guarded(*this, "New_Stop", [&]() -> int32_t {
        if (!ready) {
            Log("init fail");
            return 0;
        }
        {
            std::lock_guard guard(registryLock);
            for (const auto& task : taskRegistry)
                task->stopFlag.store(1);
        }
        std::this_thread::sleep_for(kStopSettle);
        return 1;
    });
}

}  // namespace enqx
