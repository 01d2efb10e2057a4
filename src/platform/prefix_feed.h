// Gives a ContentSink a file's bytes in order while the file is written in any order (the
// segments of a segmented download): a piece that continues the bytes given so far is given at
// once; a piece further on is only marked, and read back from the file once the gap before it has
// been filled. Memory stays small whatever the order: only the marks are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/content_sink.h"

namespace enqx {

class PrefixFeed {
  public:
    // `fd` is the file being written; it must stay open while the feed is used.
    PrefixFeed(ContentSink& sink, int fd) : sink_(sink), fd_(fd) {}
    PrefixFeed(const PrefixFeed&) = delete;
    PrefixFeed& operator=(const PrefixFeed&) = delete;

    // `size` bytes at `offset` are in the file now; `data` holds them, or is null when they are
    // to be read back from the file (bytes kept from an earlier run). False once bytes the feed
    // had to read back could not be read; the sink then has fewer bytes than the file and the
    // feed stops.
    bool Written(uint64_t offset, const uint8_t* data, size_t size);

    // How many bytes from the first one on the sink has been given.
    uint64_t given() const;

  private:
    bool GiveFromFile(uint64_t end);

    ContentSink& sink_;
    const int fd_;
    mutable std::mutex lock_;
    uint64_t given_ = 0;                  // guarded by lock_
    std::map<uint64_t, uint64_t> ahead_;  // pieces past a gap, start -> end; guarded by lock_
    bool failed_ = false;                 // guarded by lock_
};

}  // namespace enqx
