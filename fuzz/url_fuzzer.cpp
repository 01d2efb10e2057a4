// URL splitting: a URL that splits gives a usable port and bounded parts.
#include <cstdlib>
#include <string>

#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    (void)enqx::JudgeProtocol(url);
    std::string host, path, user, password;
    int32_t port = 0;
    // SplitHttpUrl reports success with 1 while SplitFtpUrl reports it with 0, so the two checks
    // test different return values.
    if (enqx::SplitHttpUrl(url, host, port, path) == 1) {
        if (port < 1 || port > 65535 || host.size() > 1023 || path.size() > 1023 || path.empty() ||
            path.front() != '/')
            std::abort();
    }
    // Reset so that an FTP split that leaves the port unset cannot pass with the HTTP split's
    // value.
    port = 0;
    if (enqx::SplitFtpUrl(url, host, port, path, user, password) == 0) {
        if (port < 1 || port > 65535 || host.size() > 1023 || path.size() > 1023 ||
            user.size() > 259 || password.size() > 259)
            std::abort();
    }
    return 0;
}
