#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace enqx {
namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Ownership moves with the value and ends in exactly one close; a failure path that closes what it
// opened still reports the failure's errno.
TEST(UniqueFd, ClosesOnceWhereverItEndsAndKeepsErrno) {
    int raw = -1;
    {
        UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.get();
        ASSERT_TRUE(first.valid());
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        UniqueFd third;
        third = std::move(second);
        EXPECT_EQ(third.get(), raw);
        EXPECT_TRUE(IsOpen(raw));
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(IsOpen(raw));

    UniqueFd given(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int kept = given.Take();
    given.Reset();
    EXPECT_TRUE(IsOpen(kept));
    EXPECT_TRUE(UniqueFd(kept).Close());
    EXPECT_FALSE(IsOpen(kept));
    EXPECT_TRUE(UniqueFd().Close());  // nothing to close is no failure
}

}  // namespace
}  // namespace enqx
