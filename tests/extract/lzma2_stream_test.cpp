// The LZMA2 decoder on its own, on the blocks of a package made by 7zz: the extraction falls back
// to libarchive when a stream cannot be set up, so only this test shows that every block really
// decodes here.
#include "extract/lzma2_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>

#include "archive_fixture.h"
#include "block_package.h"
#include "extract/block_layout.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

TEST(Lzma2Stream, DecodesEveryBlockOfA7zzPackageOneAfterAnotherOnOneThread) {
    test::TempDir dir;
    test::FileSet files;
    for (int i = 0; i < 6; ++i)
        files["t" + std::to_string(i) + ".txt"] = test::TextData(150000 + 7000 * i, i);
    files["r.bin"] = test::RandomData(200000, 9);
    test::WriteSourceFolder(dir / "src", files);
    // Blocks larger than their 64 KiB dictionary, so that the ring wraps, with stored chunks.
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 -m0=LZMA2:d=64k -ms=300k ../pkg.7z ."));
    const auto layout = ReadBlockLayout(dir / "pkg.7z");
    ASSERT_TRUE(layout);
    ASSERT_GE(layout->blocks.size(), 3u);
    const UniqueFd fd(::open((dir / "pkg.7z").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());

    for (const ArchiveBlock& block : layout->blocks) {
        ASSERT_TRUE(block.lzma2Dictionary);
        Lzma2Stream stream(fd.get(), block.packedStart, block.packedEnd, *block.lzma2Dictionary,
                           block.unpackedSize);
        ASSERT_TRUE(stream.ready()) << stream.ErrorText();
        for (size_t i = 0; i < block.items.size(); ++i) {
            uint32_t crc = 0;
            for (uint64_t left = block.itemSizes[i]; left > 0;) {
                const uint8_t* data = nullptr;
                size_t size = 0;
                ASSERT_TRUE(stream.Decode(std::min<uint64_t>(left, 100000), data, size))
                    << stream.ErrorText();
                ASSERT_LE(size, left);
                crc = lzma_crc32(data, size, crc);
                left -= size;
            }
            EXPECT_EQ(std::optional<uint32_t>(crc), block.itemCrcs[i]);
        }
        // Nothing beyond the declared size.
        const uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_FALSE(stream.Decode(1, data, size));
    }
}

}  // namespace
}  // namespace enqx
