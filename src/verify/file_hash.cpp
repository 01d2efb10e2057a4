/*
 * Hashes a whole file from disk in 64 KiB blocks with the super_fast_hash block and tail steps,
 * starting from the length that fstat reports. The file must hold exactly that many bytes while it
 * is read: a file that is shorter fails with EIO, and bytes beyond that length are not read.
 */
#include "verify/file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/unique_fd.h"
#include "verify/super_fast_hash.h"

namespace enqx {
namespace {

using namespace super_fast_hash;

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
    // The length is fixed here. For 131082 bytes, two whole blocks are read and hashed, then
    // HashRest takes the last 10.
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto buffer = std::make_unique<unsigned char[]>(kFileHashBlock);
    uint32_t h = static_cast<uint32_t>(length);
    for (uint64_t block = length / kFileHashBlock; block > 0; --block) {
        if (!ReadFully(fd, buffer.get(), kFileHashBlock))
            return std::nullopt;
        h = HashBlock(h, buffer.get());
    }
    const size_t rest = static_cast<size_t>(length % kFileHashBlock);
    // A length that is a multiple of the block size, or 0, ends on the last whole block without
    // HashRest.
    if (rest == 0)
        return h;
    if (!ReadFully(fd, buffer.get(), rest))
        return std::nullopt;
    return HashRest(h, buffer.get(), rest);
}

}  // namespace

std::optional<uint32_t> TryComputeFileHash(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    return HashOpenFile(file.get());  // errno survives the close
}

uint32_t ComputeFileHash(const std::string& path) {
    // 0 stands for every failure here; TryComputeFileHash tells the failures apart from a result.
    return TryComputeFileHash(path).value_or(0);
}

}  // namespace enqx
