// The profile writer on a disk that refuses writes: each write fails and the file stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/ini.h"
#include "support/disk_fault.h"

namespace enqx {
namespace {

using test::DiskFault;
using test::FaultyFolder;
using test::FolderNames;
using test::ReadFile;
using ::testing::ElementsAre;

class ProfileOnAFailingDisk : public ::testing::TestWithParam<DiskFault> {};

TEST_P(ProfileOnAFailingDisk, WritesFailAndLeaveTheOldFileWholeAndNothingElse) {
    FaultyFolder folder(GetParam(), 16);  // less room than any file written here
    if (!folder.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::string path = folder / "profile.ini";
    ASSERT_TRUE(WriteProfileString(path, "a", "key", "old"));
    const std::string before = ReadFile(path);

    folder.Arm();
    EXPECT_FALSE(WriteProfileString(path, "a", "key", std::string(64, 'n')));
    EXPECT_FALSE(WriteProfileString(path, "b", "added", "value"));
    EXPECT_FALSE(CreateProfileFile(folder / "created.ini", "[created]\r\nkey=value\r\n"));
    folder.Disarm();

    EXPECT_EQ(ReadFile(path), before);
    EXPECT_THAT(FolderNames(folder.path()), ElementsAre("profile.ini"));
}

INSTANTIATE_TEST_SUITE_P(Faults, ProfileOnAFailingDisk, ::testing::ValuesIn(test::kAllDiskFaults),
                         test::DiskFaultName);

}  // namespace
}  // namespace enqx
