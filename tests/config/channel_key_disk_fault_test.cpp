// The channel key file on a disk that refuses writes: the write fails and no torn key file is
// left. The old file goes when it can be removed (a stale code is not read back); a read-only
// file system keeps it whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/channel_key.h"
#include "support/disk_fault.h"

namespace enqx {
namespace {

using test::DiskFault;
using test::FaultyFolder;
using test::FolderNames;
using test::ReadFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ChannelKeyOnAFailingDisk : public ::testing::TestWithParam<DiskFault> {
  protected:
    SharedValue<std::u16string> channel;
};

TEST_P(ChannelKeyOnAFailingDisk, AFailedWriteLeavesTheOldFileWholeOrNone) {
    FaultyFolder folder(GetParam(), 8);  // less room than the key file takes
    if (!folder.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::string install = folder.path() + "/";
    const std::string keyFile = install + "ini/Ruviriri.ini";
    const std::string old = "[Ruviriri]\r\nvalues=OLDX0001";
    ASSERT_TRUE(WriteChannelKeyFile(install));
    test::WriteFile(keyFile, old);

    folder.Arm();
    EXPECT_FALSE(WriteChannelKeyFile(install));
    ReadChannelKey(install, channel);
    folder.Disarm();

    if (GetParam() == DiskFault::ReadOnly) {
        EXPECT_EQ(channel.Get(), u"OLDX0001");
        EXPECT_EQ(ReadFile(keyFile), old);
        EXPECT_THAT(FolderNames(install + "ini"), ElementsAre("Ruviriri.ini"));
    } else {
        EXPECT_EQ(channel.Get(), u"");
        EXPECT_THAT(FolderNames(install + "ini"), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ChannelKeyOnAFailingDisk,
                         ::testing::ValuesIn(test::kAllDiskFaults), test::DiskFaultName);

}  // namespace
}  // namespace enqx
