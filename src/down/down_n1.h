// The segmented socket downloader: one file from several mirrors, one segment per mirror.
#pragma once

#include <cstdint>

#include "down/down_base.h"
#include "platform/message.h"

namespace enqx {

class CDownN1 : public CDownBase {
  public:
    explicit CDownN1(int32_t taskId) : CDownBase(kTaskSegmented, taskId) {}

    // Runs after the input checks; `directory` ends in "/" and exists. 1 when the file is
    // complete on disk, 0 otherwise.
    int32_t Download(const char* urlList, const char* directory, WindowHandle window,
                     int32_t taskId, int32_t period);
};

}  // namespace enqx
