#include "down/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace enqx {

bool EnsureCurlGlobal() {
    // curl_global_init and curl_global_cleanup are not safe against other threads using libcurl
    // at the same time, so the state is made exactly once and never torn down.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
    return ready;
}

}  // namespace enqx
