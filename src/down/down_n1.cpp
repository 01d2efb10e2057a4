#include "down/down_n1.h"

namespace enqx {

// PLACEHOLDER until the segmented downloader lands (it replaces this whole file).
int32_t CDownN1::Download(const char*, const char*, WindowHandle, int32_t, int32_t) {
    return 0;
}

}  // namespace enqx
