// SHA-256 of release files (OpenSSL), fed block by block as the bytes come, and the size and
// digest pair by which a signed release names each of its files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace enqx {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    // The digest of everything given since construction or the last Finish; starts over.
    Sha256Digest Finish();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// What a signed release states about one file.
struct FileDigest {
    uint64_t size = 0;
    Sha256Digest sha256{};
    bool operator==(const FileDigest&) const = default;
};

// The size and SHA-256 of the file's content in one pass; nothing (errno set) when it cannot be
// opened or read to its end.
std::optional<FileDigest> ComputeFileDigest(const std::string& path);

// Lower-case hexadecimal, two digits a byte.
std::string HexText(const uint8_t* bytes, size_t size);
template <size_t N>
std::string HexText(const std::array<uint8_t, N>& bytes) {
    return HexText(bytes.data(), N);
}

// Exactly 2 * N lower-case hexadecimal digits into `bytes`; false for anything else (upper case
// too, so that each value has one spelling).
template <size_t N>
bool ReadHexText(std::string_view text, std::array<uint8_t, N>& bytes);

}  // namespace enqx
