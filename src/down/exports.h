// The engine's exported surface: four plain C functions. Texts are UTF-8; the window is an opaque
// message receiver (may be null) that gets WM_DOWN_PROGRESS.
#pragma once

#include <cstdint>

#include "platform/message.h"

#define ENQX_DOWN_API __attribute__((visibility("default")))

extern "C" {

// Downloads one file from the mirror URLs of `urlList` (lines ended by "\r\n") with the segmented
// socket downloader into `directory` (at most 254 characters). 1 when the file is complete, else 0.
ENQX_DOWN_API int32_t NN_Down_n1(const char* urlList, const char* directory,
                                 enqx::WindowHandle window, int32_t taskId, int32_t period);

// Downloads one file per URL line of `urlList` with the libcurl downloader into `directory`.
// 1 when every file ended complete, 0 on failure, -199 when the task was stopped. `period` is
// accepted and ignored.
ENQX_DOWN_API int32_t NN_Down_nn(const char* urlList, const char* directory,
                                 enqx::WindowHandle window, int32_t taskId, int32_t period);

// Stops the running task with `taskId` and waits for it to end: 1 when found, 0 otherwise.
ENQX_DOWN_API int32_t NN_Stop(int32_t taskId);

// Asks every running task to stop without waiting for them: 1, or 0 when the engine is not ready.
ENQX_DOWN_API int32_t New_Stop();

}  // extern "C"

namespace enqx {

// The result of a download task that was stopped.
constexpr int32_t kTaskStopped = -199;

}  // namespace enqx
