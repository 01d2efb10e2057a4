#include "down/down_nn.h"

namespace enqx {

// PLACEHOLDER until the libcurl downloader lands (it replaces this whole file).
int32_t CDownNN::Download(const char*, const char*, WindowHandle, int32_t) {
    return 0;
}

// PLACEHOLDER until the libcurl downloader lands.
double GetCurlFileSize(const std::string&, bool) {
    return -1.0;
}

// PLACEHOLDER until the libcurl downloader lands.
int32_t CurlGetToText(const std::string&, std::string&) {
    return -1;
}

}  // namespace enqx
