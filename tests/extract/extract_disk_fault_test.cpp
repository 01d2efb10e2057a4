// Extraction onto a disk that refuses writes: the result says so, the items written before the
// failure stay complete, and the item that failed is not left under its name or a temporary one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "extract/extract_archive.h"
#include "support/disk_fault.h"

namespace enqx {
namespace {

using test::DiskFault;
using test::FaultyFolder;
using test::FixtureItem;
using test::ListTree;
using test::ReadFile;
using ::testing::ElementsAre;

class ExtractOnAFailingDisk : public ::testing::TestWithParam<DiskFault> {};

TEST_P(ExtractOnAFailingDisk, StopsAtTheItemThatCannotBeWrittenAndKeepsTheCompleteOnes) {
    test::TempDir source;
    const std::string archive = source / "pkg.7z";
    // The big item does not fit the room left; the small ones do.
    test::WriteArchive(archive, {{"data/first.txt", "first"},
                                 {"data/big.bin", std::string(600 << 10, 'b')},
                                 {"last.txt", "last"}});
    FaultyFolder folder(GetParam(), 64 << 10);
    if (!folder.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::string out = folder / "game";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    test::WriteFile(out + "/earlier.txt", "from an earlier run");

    folder.Arm();
    const int result = ExtractArchive(out.c_str(), archive.c_str(), nullptr);
    folder.Disarm();

    EXPECT_EQ(result, kExtractFailed);
    EXPECT_EQ(ReadFile(out + "/earlier.txt"), "from an earlier run");
    if (GetParam() == DiskFault::ReadOnly) {
        EXPECT_THAT(ListTree(out), ElementsAre("earlier.txt"));
    } else {
        EXPECT_THAT(ListTree(out), ElementsAre("data/", "data/first.txt", "earlier.txt"));
        EXPECT_EQ(ReadFile(out + "/data/first.txt"), "first");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ExtractOnAFailingDisk, ::testing::ValuesIn(test::kAllDiskFaults),
                         test::DiskFaultName);

}  // namespace
}  // namespace enqx
