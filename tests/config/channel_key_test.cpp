/*
 * Tests the pair WriteChannelKeyFile and ReadChannelKey. The write copies the test build's
 * built-in channel.ini to "<install>ini/Ruviriri.ini". The read parses the values= code from that
 * file into a SharedValue. Each test runs in its own TempDir and calls the write before the read,
 * as a program start would.
 */
#include "config/channel_key.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class ChannelKeyTest : public ::testing::Test {
  protected:
    SharedValue<std::u16string> channel;
    std::string folder() const { return dir.path() + "/"; }
    std::string keyFile() const { return folder() + "ini/Ruviriri.ini"; }
    // The built-in file of the test build.
    const std::string builtIn = ReadFile(std::string(ENQX_LOCAL_PROFILE_DIR) + "/channel.ini");
    TempDir dir;
};

TEST_F(ChannelKeyTest, WritesTheBuiltInFileIntoNewFoldersAndReadsTheCodeBack) {
    // rfind with position 0 matches only at the start, so this asserts that the built-in file
    // begins with the section header and the key the reader looks for.
    ASSERT_EQ(builtIn.rfind("[Ruviriri]\r\nvalues=", 0), 0u);
    // The install path is nested and holds a space, so the write must create every missing folder
    // on the way.
    const std::string install = folder() + "Games/Vantora Online/";
    EXPECT_TRUE(WriteChannelKeyFile(install));
    EXPECT_EQ(ReadFile(install + "ini/Ruviriri.ini"), builtIn);
    ReadChannelKey(install, channel);
    EXPECT_EQ(channel.Get(), u"LOCL0001");
    // Exactly one entry in ini, so no temporary or backup file is left beside the key file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install + "ini"), {}), 1);
}

TEST_F(ChannelKeyTest, EveryStartReplacesAHandEditedFile) {
    ASSERT_TRUE(WriteChannelKeyFile(folder()));
    // The lower-case section, the upper-case key and the extra line are still read, as the next
    // check shows.
    WriteFile(keyFile(), "[ruviriri]\r\nVALUES=EDIT9999\r\nmore=1\r\n");
    ReadChannelKey(folder(), channel);
    EXPECT_EQ(channel.Get(), u"EDIT9999");
    EXPECT_TRUE(WriteChannelKeyFile(folder()));
    EXPECT_EQ(ReadFile(keyFile()), builtIn);
    ReadChannelKey(folder(), channel);
    EXPECT_EQ(channel.Get(), u"LOCL0001");
}

// The value starts as "before", so the empty result proves that a failed read clears it rather
// than keeping it.
TEST_F(ChannelKeyTest, FailedWritesLeaveNoKeyFileAndTheReadGivesAnEmptyValue) {
    channel.Set(u"before");
    WriteFile(dir / "plain", "a file, not a folder");
    EXPECT_FALSE(WriteChannelKeyFile(dir / "plain/install/"));
    ReadChannelKey(dir / "plain/install/", channel);
    EXPECT_EQ(channel.Get(), u"");

    // A folder in the place of the key file cannot be replaced.
    std::filesystem::create_directories(keyFile());
    EXPECT_FALSE(WriteChannelKeyFile(folder()));
    // The one entry is the blocking folder itself, so no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder() + "ini"), {}), 1);

    // A name longer than the path buffers is refused, not cut.
    const std::string deep = folder() + std::string(1010, 'd') + "/";
    EXPECT_FALSE(WriteChannelKeyFile(deep));
    ReadChannelKey(deep, channel);
    EXPECT_EQ(channel.Get(), u"");
}

TEST_F(ChannelKeyTest, ProtectedKeyFolderKeepsTheOldFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    std::filesystem::create_directories(folder() + "ini");
    WriteFile(keyFile(), "[Ruviriri]\r\nvalues=OLDX0001");
    // Read and enter only: no file can be created in or removed from ini, so the old key file
    // survives and is read back.
    std::filesystem::permissions(
        folder() + "ini", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(WriteChannelKeyFile(folder()));
    ReadChannelKey(folder(), channel);
    EXPECT_EQ(channel.Get(), u"OLDX0001");
}

// An empty install folder makes both calls no-ops: unlike a failed read, it leaves the value as it
// was.
TEST_F(ChannelKeyTest, EmptyFolderDoesNothing) {
    channel.Set(u"before");
    EXPECT_FALSE(WriteChannelKeyFile(""));
    ReadChannelKey("", channel);
    EXPECT_EQ(channel.Get(), u"before");
}

}  // namespace
}  // namespace enqx
