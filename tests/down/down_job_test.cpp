// The window's record of a libcurl job stands on its own: this file includes nothing of the engine
// but its header, so the header must build without libcurl, and the record is a plain value.
#include "down/down_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#if defined(CURLINC_CURL_H) || defined(__CURL_CURL_H)
#error "the window's job record must not bring in libcurl"
#endif

namespace enqx {
namespace {

static_assert(std::is_trivially_copyable_v<DownJob>);

TEST(DownJobRecord, CopiesAsPlainBytes) {
    DownJob job;
    EXPECT_EQ(job.status, 1);
    EXPECT_EQ(job.url[0], '\0');
    job.kind = kJobData;
    job.current = int64_t{1} << 40;
    std::strcpy(job.url, "https://127.0.0.1/1/data.rpk");
    DownJob copy;
    std::memcpy(&copy, &job, sizeof job);
    EXPECT_EQ(copy.kind, 3);
    EXPECT_EQ(copy.current, int64_t{1} << 40);
    EXPECT_STREQ(copy.url, "https://127.0.0.1/1/data.rpk");
}

}  // namespace
}  // namespace enqx
