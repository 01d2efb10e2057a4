/*
 * Replays the first bytes of an open file into a content follower, reading them back at explicit
 * offsets through one heap buffer.
 */
#include "platform/content_sink.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

namespace enqx {

bool FeedFilePrefix(ContentSink& sink, int fd, uint64_t length) {
    constexpr size_t kBuffer = 256 * 1024;
    const auto buffer = std::make_unique<uint8_t[]>(kBuffer);
    for (uint64_t at = 0; at < length;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBuffer, length - at));
        // pread leaves the descriptor's position alone; a short read just advances `at`, while a
        // zero return (the file is shorter than `length`) fails.
        const ssize_t got = ::pread(fd, buffer.get(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        sink.Update(buffer.get(), static_cast<size_t>(got));
        at += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace enqx
