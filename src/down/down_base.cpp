#include "down/down_base.h"

#include <cstring>

#include "down/down_log.h"
#include "down/net/judge_dir.h"

namespace enqx {
namespace {

// The caller's directory is held in a 256-byte buffer and must leave room for the "/" appended.
constexpr size_t kMaxDirectoryLength = 254;

}  // namespace

CDownBase::CDownBase(Engine& owner, int32_t taskKind, int32_t taskId)
    : engine(owner), kind(taskKind) {
    counters.taskId = taskId;
}

CDownBase::~CDownBase() = default;

int32_t CDownBase::TaskId() {
    std::lock_guard guard(countersLock);
    return counters.taskId;
}

bool CDownBase::CheckInput(const char* urlList, const char* directory, std::string& directoryOut) {
    bool running;
    {
        std::lock_guard guard(countersLock);
        running = counters.running != 0;
    }
    if (running) {
        engine.Log("Init error\n");
        return false;
    }
    if (!urlList || !directory) {
        engine.Log("input null\n");
        return false;
    }
    // A longer directory would be cut to another folder's name; it is refused instead.
    const size_t length = std::strlen(directory);
    if (length == 0 || length > kMaxDirectoryLength) {
        engine.Log("input szPath error\n");
        return false;
    }
    directoryOut = directory;
    if (directoryOut.back() != '/')
        directoryOut += '/';
    if (!JudgeDir(directoryOut)) {
        engine.Log("JudgeDir error\n");
        return false;
    }
    if (kind == kTaskSegmented && !std::strchr(urlList, '/')) {
        engine.Log("input szUrl error\n");
        return false;
    }
    if (!std::strstr(urlList, "\r\n")) {
        engine.Log("no find \\r\\n\n");
        return false;
    }
    return true;
}

}  // namespace enqx
