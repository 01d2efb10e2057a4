// A follower of a file's content: it is given the file's bytes from the first one on, in order,
// while the file is written, so that whatever it computes from them (digests) is ready the moment
// the last byte is on disk, without reading the file again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace enqx {

class ContentSink {
  public:
    virtual ~ContentSink() = default;
    // The next `size` bytes of the file.
    virtual void Update(const uint8_t* data, size_t size) = 0;
    // Every byte has been given and the complete file now has the name `path`.
    virtual void Complete(const std::string& path) = 0;
};

// Makes the follower of a file that is about to be written under `finalPath`, `length` bytes in
// all; may return null (the file is then not followed).
using ContentSinkFactory =
    std::function<std::unique_ptr<ContentSink>(const std::string& finalPath, uint64_t length)>;

// Gives `sink` the first `length` bytes of the open file `fd` (read at explicit offsets, one
// buffer of 256 KiB). False when they cannot all be read.
bool FeedFilePrefix(ContentSink& sink, int fd, uint64_t length);

}  // namespace enqx
