// The record the window reads during WM_DOWN_PROGRESS of a libcurl task: plain values copied from
// the running transfer just before each send, so the window never touches the engine's state.
#pragma once

#include <cstdint>
#include <type_traits>

namespace enqx {

// File kinds the installer tells apart in its progress display.
enum JobKind : int32_t { kJobCheckList = 0, kJobPackage = 1, kJobK5 = 2, kJobData = 3 };

// Room for a job's URL, terminator included; the engine refuses a longer one.
constexpr int kJobUrlCapacity = 260;

struct DownJob {
    int32_t kind = kJobCheckList;  // 1 "enqx.7z", 2 "k5.rpk", 3 "data.rpk", 0 any other name
    int32_t status = 1;            // 1 not finished, 0 finished
    int32_t taskId = 0;
    char url[kJobUrlCapacity] = {};  // zero-terminated
    int64_t current = 0;             // bytes of the file present now
    double speed = 0;                // bytes per millisecond
    double remoteLength = 0;         // size announced by the server
};

static_assert(std::is_trivially_copyable_v<DownJob>);
static_assert(std::is_standard_layout_v<DownJob>);

}  // namespace enqx
