// Shared types of the download engine: one file to fetch and a task's counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stop_flag.h"

namespace enqx {

// Capacities of the engine's fixed text buffers, terminator included.
constexpr size_t kPathCapacity = 260;
constexpr size_t kUrlCapacity = 1024;

// One file to fetch.
struct DownItem {
    int32_t state = -1;  // 0 once the file is known to be complete on disk
    int32_t itemId = 0;  // the engine's counter, see Engine::NextItemId
    int64_t size = 0;    // size of the remote file
    std::string fileName;
    std::string directory;  // ends in "/"
    std::string host;
    std::string objectPath;  // starts with "/"
    std::string user;
    std::string password;
    std::string finalPath;
    std::string tempPath;  // finalPath + ".rj!"
    int32_t port = 0;
    int fileHandle = -1;            // open target file of a segmented task
    std::vector<std::string> urls;  // mirror URLs of this file
};

// Counters a task shares between its workers and its meter; guarded by CDownBase::countersLock.
struct DownCounters {
    int32_t running = 0;  // 1 while a segmented task reports to a window
    int32_t percent = 0;
    int64_t downloaded = 0;  // bytes written, all segments together
    int64_t total = 0;       // file size
    int32_t taskId = 0;
};

}  // namespace enqx
