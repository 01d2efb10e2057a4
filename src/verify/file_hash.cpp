#include "verify/file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace enqx {
namespace {

inline uint32_t Word16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t SignExtended(unsigned char byte) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
}

// Keeps the compiler from regrouping the operations that produce `value`.
inline void KeepGrouping(uint32_t& value) {
    asm("" : "+r"(value));
}

// SuperFastHash's step for every whole 4-byte group of `data`:
//   h += a;  h = (h << 16) ^ (b << 11) ^ h;  h += h >> 11;
// The loop carries `s`, the value before the last "+= s >> 11", and folds that addition into the
// next group's "+= a": (s + a) + (s >> 11) and then (h << 16) ^ (h ^ (b << 11)) take four
// dependent steps per group instead of five. The result is the same.
uint32_t HashGroups(uint32_t h, const unsigned char* data, size_t groups) {
    if (groups == 0)
        return h;
    h += Word16(data);
    uint32_t low = h ^ (Word16(data + 2) << 11);
    uint32_t s = (h << 16) ^ low;
#pragma GCC unroll 4
    for (size_t i = 1; i < groups; ++i) {
        data += 4;
        uint32_t sum = s + Word16(data);
        KeepGrouping(sum);
        h = sum + (s >> 11);
        low = h ^ (Word16(data + 2) << 11);
        KeepGrouping(low);
        s = (h << 16) ^ low;
    }
    return s + (s >> 11);
}

// SuperFastHash's tail for the 1 to 3 bytes after the last whole group.
uint32_t HashTail(uint32_t h, const unsigned char* data, size_t count) {
    switch (count) {
        case 3:
            h += Word16(data);
            h ^= h << 16;
            h ^= SignExtended(data[2]) << 18;
            h += h >> 11;
            break;
        case 2:
            h += Word16(data);
            h ^= h << 11;
            h += h >> 17;
            break;
        case 1:
            h += SignExtended(data[0]);
            h ^= h << 10;
            h += h >> 1;
            break;
        default:
            break;
    }
    return h;
}

uint32_t FinalMix(uint32_t h) {
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 4;
    h += h >> 17;
    h ^= h << 25;
    h += h >> 6;
    return h;
}

// Reads exactly `count` bytes; false on an error or when the file ends first.
bool ReadFully(int fd, unsigned char* buffer, size_t count) {
    while (count > 0) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;  // the file became shorter while it was read
            return false;
        }
        buffer += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

std::optional<uint32_t> HashOpenFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto buffer = std::make_unique<unsigned char[]>(kFileHashBlock);
    uint32_t h = static_cast<uint32_t>(length);
    for (uint64_t block = length / kFileHashBlock; block > 0; --block) {
        if (!ReadFully(fd, buffer.get(), kFileHashBlock))
            return std::nullopt;
        h = FinalMix(HashGroups(h, buffer.get(), kFileHashBlock / 4));
    }
    const size_t rest = static_cast<size_t>(length % kFileHashBlock);
    if (rest == 0)
        return h;
    if (!ReadFully(fd, buffer.get(), rest))
        return std::nullopt;
    h = HashGroups(h, buffer.get(), rest / 4);
    h = HashTail(h, buffer.get() + rest / 4 * 4, rest % 4);
    return FinalMix(h);
}

}  // namespace

std::optional<uint32_t> TryComputeFileHash(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const std::optional<uint32_t> hash = HashOpenFile(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return hash;
}

uint32_t ComputeFileHash(const std::string& path) {
    return TryComputeFileHash(path).value_or(0);
}

}  // namespace enqx
