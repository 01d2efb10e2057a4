// What a package may unpack before it has verified: its declared size against its packed size and
// the free space, at the edges.
#include "installer/staging_bound.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <utility>

#include "support/temp_dir.h"

namespace enqx {
namespace {

// As free space this means no limit, and as a declared size it tests overflow.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Both bounds are inclusive. With 1,000 packed bytes and a ratio of 100, 100,000 is allowed and
// 100,001 is implausible. 50,001 is plausible, but with 50,000 free it gets NoRoom.
TEST(StagingBound, DeclaredSizesAreJudgedAgainstThePackedSizeAndTheFreeSpace) {
    const struct {
        const char* name;
        uint64_t declared;
        uint64_t packed;
        uint64_t ratio;
        // `std::nullopt` means the free space is unknown, and the case with the room check left
        // out is allowed.
        std::optional<uint64_t> free;
        StagingVerdict verdict;
    } cases[] = {
        {"exactly the ratio", 100'000, 1'000, 100, 1'000'000, StagingVerdict::Allowed},
        {"one byte over the ratio", 100'001, 1'000, 100, 1'000'000, StagingVerdict::Implausible},
        {"2 GiB blocks of a 208 MB package", 16ull << 30, 208'000'000, 100, kMax,
         StagingVerdict::Allowed},
        {"zero runs: 8 GiB from 1 MB", 8ull << 30, 1'000'000, 100, kMax,
         StagingVerdict::Implausible},
        {"a release that needs more, allowed by the setting", 8ull << 30, 1'000'000, 10'000, kMax,
         StagingVerdict::Allowed},
        {"exactly the free space", 50'000, 1'000, 100, 50'000, StagingVerdict::Allowed},
        {"more than the free space", 50'001, 1'000, 100, 50'000, StagingVerdict::NoRoom},
        {"free space unknown", 50'000, 1'000, 100, std::nullopt, StagingVerdict::Allowed},
        {"a ratio that would overflow saturates", kMax, kMax / 2, 100, std::nullopt,
         StagingVerdict::Allowed},
        {"an empty package declaring data", 1, 0, 100, kMax, StagingVerdict::Implausible},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeStaging(c.declared, c.packed, c.ratio, c.free), c.verdict) << c.name;
    }
}

TEST(StagingBound, TheSettingIsAWholeNumberFromOneElseTheDefault) {
    test::TempDir dir;
    const std::string file = dir / "settings.ini";
    // Only a positive whole number under [download] that fits in 64 bits counts, with LF or CRLF
    // line ends; anything else gives the default.
    const std::pair<const char*, uint64_t> cases[] = {
        {"[download]\nmax-unpack-ratio=2500\n", 2500},
        {"[download]\r\nmax-unpack-ratio=7\r\n", 7},
        {"[download]\nmax-unpack-ratio=0\n", kDefaultMaxUnpackRatio},
        {"[download]\nmax-unpack-ratio=-5\n", kDefaultMaxUnpackRatio},
        {"[download]\nmax-unpack-ratio=12x\n", kDefaultMaxUnpackRatio},
        {"[download]\nmax-unpack-ratio=99999999999999999999999\n", kDefaultMaxUnpackRatio},
        {"[game]\nmax-unpack-ratio=2500\n", kDefaultMaxUnpackRatio},
    };
    for (const auto& [text, ratio] : cases) {
        // The temporary stream truncates the file and closes at the end of the statement, so each
        // read sees only its own case.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(MaxUnpackRatioSetting(file), ratio) << text;
    }
    // A missing file gives the default.
    EXPECT_EQ(MaxUnpackRatioSetting(dir / "missing.ini"), kDefaultMaxUnpackRatio);
}

}  // namespace
}  // namespace enqx
