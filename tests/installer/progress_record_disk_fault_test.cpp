// The progress record on a disk that refuses writes: a failed write says so and the record is
// never torn, whether it was being updated or created.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "installer/progress_record.h"
#include "support/disk_fault.h"

namespace enqx {
namespace {

using test::DiskFault;
using test::FaultyFolder;
using test::FolderNames;
using test::ReadFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The values differ only in the download percentage, so a write that got through despite the fault
// would show in the Install section's Downloaded text.
RecordValues Values(int32_t downloadPercent) {
    RecordValues values;
    values.version = u"1.0.3";
    values.downloadPercent = downloadPercent;
    values.time = "00:01:02";
    values.errorType = "23";
    return values;
}

// Each test runs once for every fault in kAllDiskFaults. Writes made before Arm succeed normally,
// and the suite is skipped where no tmpfs can be mounted.
class ProgressRecordOnAFailingDisk : public ::testing::TestWithParam<DiskFault> {
  protected:
    void SetUp() override {
        if (!folder.ready())
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    FaultyFolder folder{GetParam(), 16};  // less room than the record takes
    const std::string path = folder / "downinfo.ini";
};

TEST_P(ProgressRecordOnAFailingDisk, AFailedWriteReportsFailureAndKeepsTheOldRecordWhole) {
    ASSERT_TRUE(CreateProgressRecord(path));
    ASSERT_TRUE(WriteProgressRecord(path, RecordSection::Install, Values(10)));
    const std::string before = ReadFile(path);

    // Once armed, every write into the folder meets the fault. Writes to the Install and Error
    // sections must both return false.
    folder.Arm();
    EXPECT_FALSE(WriteProgressRecord(path, RecordSection::Install, Values(55)));
    EXPECT_FALSE(WriteProgressRecord(path, RecordSection::Error, Values(56)));
    folder.Disarm();

    // Byte equality with the earlier content shows the record was not torn. A folder holding only
    // downinfo.ini shows no other file was left beside it.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(ReadProgressRecord(path, RecordSection::Install).downloaded, u"10%");
    EXPECT_THAT(FolderNames(folder.path()), ElementsAre("downinfo.ini"));
}

// With the fault armed before the record exists, neither creating nor writing may leave any file
// behind, not even an empty one.
TEST_P(ProgressRecordOnAFailingDisk, ARecordThatCannotBeCreatedLeavesNoFile) {
    folder.Arm();
    EXPECT_FALSE(CreateProgressRecord(path));
    EXPECT_FALSE(WriteProgressRecord(path, RecordSection::Pause, Values(20)));
    folder.Disarm();
    EXPECT_THAT(FolderNames(folder.path()), IsEmpty());
}

// DiskFaultName labels each instantiation with its fault.
INSTANTIATE_TEST_SUITE_P(Faults, ProgressRecordOnAFailingDisk,
                         ::testing::ValuesIn(test::kAllDiskFaults), test::DiskFaultName);

}  // namespace
}  // namespace enqx
