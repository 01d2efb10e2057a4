#include "verify/file_hash.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::TempDir;

// SuperFastHash as Paul Hsieh published it, with the starting value as a parameter (the published
// function starts from the length). Written independently of the production code.
uint32_t ReferenceSuperFastHash(const std::string& bytes, uint32_t hash) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    auto get16 = [](const unsigned char* p) { return uint32_t(p[0]) + (uint32_t(p[1]) << 8); };
    size_t len = bytes.size();
    const size_t rem = len & 3;
    for (len >>= 2; len > 0; len--) {
        hash += get16(data);
        const uint32_t tmp = (get16(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        data += 4;
        hash += hash >> 11;
    }
    switch (rem) {
        case 3:
            hash += get16(data);
            hash ^= hash << 16;
            hash ^= uint32_t(int32_t(static_cast<signed char>(data[2]))) << 18;
            hash += hash >> 11;
            break;
        case 2:
            hash += get16(data);
            hash ^= hash << 11;
            hash += hash >> 17;
            break;
        case 1:
            hash += uint32_t(int32_t(static_cast<signed char>(data[0])));
            hash ^= hash << 10;
            hash += hash >> 1;
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash;
}

// The block-wise hash of a content in memory: each whole 64 KiB block and then the rest are run
// through SuperFastHash seeded with the running value, starting from the length.
uint32_t ReferenceBlockHash(const std::string& content) {
    uint32_t h = static_cast<uint32_t>(content.size());
    size_t offset = 0;
    for (; content.size() - offset >= 65536; offset += 65536)
        h = ReferenceSuperFastHash(content.substr(offset, 65536), h);
    return offset == content.size() ? h : ReferenceSuperFastHash(content.substr(offset), h);
}

std::string Pattern(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7 + (i >> 8) * 13) & 0xFF);
    return content;
}

uint32_t HashOf(const std::string& content) {
    TempDir dir;
    test::WriteFile(dir / "f", content);
    return ComputeFileHash(dir / "f");
}

TEST(FileHash, MatchesPublishedValuesForShortFiles) {
    // Values of the published SuperFastHash, worked out apart from this code. The high bytes
    // exercise the sign extension of the tail.
    const struct {
        std::string content;
        uint32_t hash;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0x115EA782},
        {"ab", 0x516B8B44},
        {"abc", 0xD2BE198A},
        {"abcd", 0xDAD8B8DB},
        {"\xff", 0x00000000},
        {"\x80\xfe", 0x014FADDC},
        {"\x01\x02\xf3", 0x18C3F1BE},
        {"The quick brown fox jumps over the lazy dog", 0x05BF7CE3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashOf(c.content), c.hash) << c.content;
}

TEST(FileHash, MixesAfterEveryWholeBlock) {
    // Fixed values guard the block boundaries: 65,536 bytes get one final mixing only, longer
    // files differ from SuperFastHash of the whole content.
    EXPECT_EQ(HashOf(Pattern(65535)), 0x0242295Au);
    EXPECT_EQ(HashOf(Pattern(65536)), 0x0F9A78AFu);
    EXPECT_EQ(HashOf(Pattern(65537)), 0x16067FD3u);
    EXPECT_EQ(HashOf(Pattern(65539)), 0x8AC879B8u);
    EXPECT_EQ(HashOf(Pattern(3 * 65536 + 7)), 0xD786ACD0u);

    for (size_t size : {1, 2, 3, 4, 5, 7, 65532, 65535, 65536, 65537, 65538, 65539, 65540,
                        2 * 65536, 2 * 65536 + 1, 5 * 65536 + 4097}) {
        const std::string content = Pattern(size);
        EXPECT_EQ(HashOf(content), ReferenceBlockHash(content)) << size;
    }
    const std::string exact = Pattern(65536);
    EXPECT_EQ(HashOf(exact), ReferenceSuperFastHash(exact, 65536));
}

TEST(FileHash, UnreadableFilesHashToZero) {
    TempDir dir;
    EXPECT_EQ(ComputeFileHash(dir / "missing"), 0u);
    errno = 0;
    EXPECT_FALSE(TryComputeFileHash(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(ComputeFileHash(dir.path()), 0u);
    EXPECT_FALSE(TryComputeFileHash(dir.path()));
    EXPECT_EQ(errno, EISDIR);

    test::WriteFile(dir / "empty", "");
    EXPECT_EQ(TryComputeFileHash(dir / "empty"), 0u);
}

TEST(FileHash, FilesOfTwoGibibytesAndMoreStartFromTheLengthsLowBits) {
    // 2 GiB + 3 zero bytes, a length that does not fit a signed 32-bit value. A memory file's
    // holes read without filling the page cache, which keeps the test quick.
    const int fd = ::memfd_create("big", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint64_t length = (uint64_t{1} << 31) + 3;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);

    const std::string zeroBlock(65536, '\0');
    uint32_t expected = static_cast<uint32_t>(length);
    for (uint64_t block = 0; block < length / 65536; ++block)
        expected = ReferenceSuperFastHash(zeroBlock, expected);
    expected = ReferenceSuperFastHash(std::string(3, '\0'), expected);

    EXPECT_EQ(ComputeFileHash("/proc/self/fd/" + std::to_string(fd)), expected);
    ::close(fd);
}

}  // namespace
}  // namespace enqx
