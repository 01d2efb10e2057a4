// The libcurl downloader: one thread per file, resuming ".rj!" partial files.
#pragma once

#include <cstdint>
#include <string>

#include "down/down_base.h"
#include "platform/message.h"

namespace enqx {

class CDownNN : public CDownBase {
  public:
    explicit CDownNN(int32_t taskId) : CDownBase(kTaskCurl, taskId) {}

    // Runs after the input checks; `directory` ends in "/" and exists. 1 when every file ended
    // complete, 0 otherwise.
    int32_t Download(const char* urlList, const char* directory, WindowHandle window,
                     int32_t taskId);
};

// The size announced for `url` (a HEAD request), -1.0 on failure, 0.0 when no handle could be
// made. `logFailure` writes the transfer error to the console error output.
double GetCurlFileSize(const std::string& url, bool logFailure = false);

// GET of a small text: 1 with `text` set to the whole body, or -1.
int32_t CurlGetToText(const std::string& url, std::string& text);

}  // namespace enqx
