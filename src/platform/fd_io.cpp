/*
 * Both whole-write helpers share one retry loop, and each passes it a lambda that performs a
 * single write(2) or pwrite(2) of the remaining bytes.
 */
#include "platform/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace enqx {
namespace {

// Repeats `write(bytes, left, done)` (which returns what write(2) or pwrite(2) returns) until
// all is written.
template <typename WriteOnce>
bool RepeatWrite(const void* data, size_t size, WriteOnce write) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // The third argument, the count of bytes already written, lets pwrite compute its offset;
        // write ignores it because the file position advances by itself.
        const ssize_t n = write(bytes + done, size - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure, since retrying it could loop without end.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteFully(int fd, const void* data, size_t size) {
    return RepeatWrite(data, size, [fd](const char* bytes, size_t left, size_t) {
        return ::write(fd, bytes, left);
    });
}

bool WriteFullyAt(int fd, const void* data, size_t size, uint64_t offset) {
    return RepeatWrite(data, size, [fd, offset](const char* bytes, size_t left, size_t done) {
        return ::pwrite(fd, bytes, left, static_cast<off_t>(offset + done));
    });
}

}  // namespace enqx
