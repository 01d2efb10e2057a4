// Helpers for the built-in files that are written to a temporary file and read back through a
// file reader: the resource's bytes as the fixed-size load buffer holds them, and a temporary file
// that is removed whatever way the reader leaves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace enqx {

// The bytes up to the first zero byte, as a zero-filled buffer of `bufferSize` bytes holds them.
// Nothing when the data is empty or does not fit the buffer with a zero after it.
std::optional<std::string_view> BufferedFileBytes(std::string_view data, size_t bufferSize);

// Creates (or replaces) the file and writes `bytes` completely; removes it again when the write
// falls short. False when the file cannot be created or written.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// Removes its file when it goes out of scope.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace enqx
