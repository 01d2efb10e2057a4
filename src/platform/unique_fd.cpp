/*
 * Owns one descriptor and closes it in Reset, Close or the destructor. Take empties the holder
 * first, so each path closes a descriptor at most once.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace enqx {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = other.Take();
    }
    return *this;
}

int UniqueFd::Take() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset() {
    const int fd = Take();
    if (fd < 0)
        return;
    const int error = errno;
    ::close(fd);
    errno = error;
}

bool UniqueFd::Close() {
    const int fd = Take();
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace enqx
