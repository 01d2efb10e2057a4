// The progress record of a segmented task: its address is the first parameter of every
// WM_DOWN_PROGRESS the task sends or posts.
#pragma once

#include <cstdint>

namespace enqx {

struct DownProgress {
    int32_t state = 0;    // 1 while the task runs, 0 in the final report
    int32_t percent = 0;  // downloaded / total * 100, truncated
    double speed = 0;     // bytes per millisecond over the last sample
    uint64_t downloaded = 0;
    uint64_t total = 0;
    uint16_t hours = 0;  // remaining time
    uint16_t minutes = 0;
    uint16_t seconds = 0;
    int32_t taskId = 0;
};

}  // namespace enqx
