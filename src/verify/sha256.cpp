/*
 * Computes SHA-256 through OpenSSL's EVP interface behind Sha256, whose Context owns the
 * EVP_MD_CTX. Any OpenSSL failure aborts through Require. ComputeFileDigest streams a file through
 * one Sha256 in 64 KiB reads while counting its size. HexText and ReadHexText convert digests,
 * keys and signatures to and from lower-case hexadecimal.
 */
#include "verify/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/unique_fd.h"

namespace enqx {

struct Sha256::Context {
    // EVP_MD_CTX_new returns null when allocation fails; the constructor checks for this.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

// OpenSSL fails these calls only when it cannot allocate or its provider is missing, which no
// caller can work around: a digest would silently be wrong, so the program stops instead.
void Require(bool ok) {
    if (!ok) {
        std::fputs("OpenSSL's SHA-256 is not available\n", stderr);
        std::abort();
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Upper-case digits give -1, so ReadHexText refuses them.
    return -1;
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    Require(context_->ctx != nullptr);
    Require(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
    Require(EVP_DigestUpdate(context_->ctx, data, size) == 1);
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    unsigned length = 0;
    Require(EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) == 1);
    // SHA-256 always yields 32 bytes, so any other length means the wrong digest was set up.
    Require(length == digest.size());
    // Re-initialising after the final step lets the same object start a new digest.
    Require(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1);
    return digest;
}

std::optional<FileDigest> ComputeFileDigest(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    const int fd = file.get();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 sha;
    FileDigest digest;
    const auto buffer = std::make_unique<unsigned char[]>(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), 1 << 16);
        // A read interrupted by a signal is retried rather than reported as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;  // errno tells why; closing the file keeps it
        if (got == 0)
            break;
        sha.Update(buffer.get(), static_cast<size_t>(got));
        // The size counts the bytes actually hashed, so it always matches the digest even if the
        // file changes length while it is read.
        digest.size += static_cast<uint64_t>(got);
    }
    digest.sha256 = sha.Finish();
    return digest;
}

std::string HexText(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first: 0x3c becomes "3c".
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

template <size_t N>
bool ReadHexText(std::string_view text, std::array<uint8_t, N>& bytes) {
    // The length is checked first, so every index below stays within the text.
    if (text.size() != 2 * N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// The template is defined in this file, so only these sizes exist: 32 for digests and keys, 64 for
// signatures. Any other N fails to link.
template bool ReadHexText(std::string_view, std::array<uint8_t, 32>&);
template bool ReadHexText(std::string_view, std::array<uint8_t, 64>&);

}  // namespace enqx
