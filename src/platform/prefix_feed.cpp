/*
 * Feeds a sink the bytes of a file strictly in order from offset 0, while writes to the file
 * arrive in any order. Writes that start past the fed prefix are only recorded as ranges; once the
 * prefix reaches them, their bytes are read back from the file with pread. After one failed read,
 * every later Written returns false.
 */
#include "platform/prefix_feed.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/range_map.h"

namespace enqx {

bool PrefixFeed::Written(uint64_t offset, const uint8_t* data, size_t size) {
    std::lock_guard guard(lock_);
    if (failed_)
        return false;
    const uint64_t end = offset + size;
    // A write that lies wholly inside the fed prefix adds nothing.
    if (end <= given_)
        return true;  // given already
    if (offset > given_) {
        // Past a gap: marked, merged with the marks it touches.
        AddMergedRange(ahead_, offset, end);
        return true;
    }
    if (data) {
        // With given_ at 100 and a 50-byte write at 80, skip is 20, 30 bytes are fed and given_
        // becomes 130.
        const uint64_t skip = given_ - offset;
        sink_.Update(data + skip, static_cast<size_t>(end - given_));
        given_ = end;
    } else if (!GiveFromFile(end)) {
        return false;
    }
    // The gap before the marks that the prefix now reaches is filled: read them back.
    while (!ahead_.empty() && ahead_.begin()->first <= given_) {
        const uint64_t markEnd = ahead_.begin()->second;
        ahead_.erase(ahead_.begin());
        if (markEnd > given_ && !GiveFromFile(markEnd))
            return false;
    }
    return true;
}

bool PrefixFeed::GiveFromFile(uint64_t end) {
    constexpr size_t kBuffer = 256 * 1024;
    const auto buffer = std::make_unique<uint8_t[]>(kBuffer);
    while (given_ < end) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBuffer, end - given_));
        const ssize_t got = ::pread(fd_, buffer.get(), want, static_cast<off_t>(given_));
        // An interrupted read is retried, while end of file or any other error marks the feed
        // failed.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failed_ = true;
            return false;
        }
        sink_.Update(buffer.get(), static_cast<size_t>(got));
        given_ += static_cast<uint64_t>(got);
    }
    return true;
}

uint64_t PrefixFeed::given() const {
    std::lock_guard guard(lock_);
    return given_;
}

}  // namespace enqx
