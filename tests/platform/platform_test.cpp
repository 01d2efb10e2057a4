/*
 * Exercises small platform helpers: conversion between UTF-8 and UTF-16 and the check for
 * well-formed UTF-8, cutting text to a capacity, folder creation and file queries, the replaceable
 * tick source, the debug output sink and lookup of built-in resources. Each test stands alone, and
 * those that touch the disk work inside a TempDir of their own. The clock test restores the
 * default tick source by passing nullptr before it ends, so later tests see real ticks again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "support/debug_capture.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::TempDir;

TEST(Text, ConvertsBetweenUtf8AndUtf16) {
    const std::string utf8 = "Instalaci\xC3\xB3n \xE4\xB8\xAD \xF0\x9F\x8E\xAE";
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    EXPECT_EQ(utf16, u"Instalación 中 🎮");
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    // Only the bad byte between the two letters becomes one U+FFFD; the letters on either side
    // survive, so conversion goes on after an error instead of stopping.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    // A sequence cut off at the end of the input yields a single replacement character, not one
    // per leftover byte.
    EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD");  // truncated sequence
}

// The empty string counts as well-formed; every string in the second list must be refused.
TEST(Text, TellsWellFormedUtf8) {
    for (const char* good : {"", "plain", "\xC3\xA1\xE2\x82\xAC\xF0\x9F\x98\x80", "\xEF\xBF\xBD"})
        EXPECT_TRUE(IsValidUtf8(good)) << good;
    for (const char* bad :
         {"\xFF", "a\x80", "\xE2\x82", "\xE2\x82x", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

// The capacity includes room for a terminator, so at most capacity minus one units are kept: "abc"
// with 3 keeps 2. With "a" followed by a two-byte character, keeping 2 bytes would split that
// character, so it is dropped whole and only "a" remains.
TEST(Text, CutsWithoutSplittingACharacter) {
    EXPECT_EQ(CutToCapacity(std::string("abc"), 3), "ab");
    EXPECT_EQ(CutToCapacity(std::string("a\xC3\xB3"), 3), "a");
    // The same rule holds in UTF-16 units: four units with capacity 4 keep three.
    EXPECT_EQ(CutToCapacity(std::u16string(u"abcd"), 4), u"abc");
}

// The part after the last '/' is taken as a file name, so the trailing slash makes "ini" the last
// folder to create; calling it again on existing folders still succeeds.
TEST(Files, MakeDirectoryPathCreatesEveryMissingFolder) {
    TempDir dir;
    EXPECT_TRUE(MakeDirectoryPath(dir / "A/B/ini/"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "A/B/ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(MakeDirectoryPath(dir / "A/B/ini/"));  // already there

    test::WriteFile(dir / "F", "x");
    // A regular file in the middle of the path makes the call fail, and nothing is created beneath
    // it.
    EXPECT_FALSE(MakeDirectoryPath(dir / "F/B/ini/"));
    EXPECT_FALSE(FileExists(dir / "F/B"));
    EXPECT_FALSE(FileExists(""));
}

// Uses stat, so a link to a folder also counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True only when the folder part of the path is a folder afterwards.
TEST(Files, MakeDirectoryPathIsTrueOnlyWhenTheFolderIsThere) {
    struct Case {
        const char* what;
        std::string path;  // "@" stands for the test's folder
        bool made;
    };
    const Case cases[] = {
        {"fresh nested folders", "@/n1/n2/n3/", true},
        {"an existing folder", "@/", true},
        {"file name after the folder", "@/m1/m2/name.ini", true},
        {"a regular file as the last level", "@/file/", false},
        {"a regular file as a middle level", "@/file/sub/ini/", false},
        {"under /proc", "/proc/enqx-no-folder-here/", false},
        {"under /proc, nested", "/proc/enqx-no-folder-here/a/b/", false},
    };
    // Each case gets a fresh folder holding a regular file named "file", which the file cases rely
    // on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::WriteFile(dir / "file", "a file, not a folder");
        std::string path = c.path;
        if (path[0] == '@')
            path.replace(0, 1, dir.path());
        // The folder is everything before the last '/': "@/m1/m2/name.ini" checks "<dir>/m1/m2",
        // and "@/" checks the test's folder itself.
        const std::string folder = path.substr(0, path.rfind('/'));
        EXPECT_EQ(MakeDirectoryPath(path), c.made);
        // The result must match what is on disk, so a false result may not leave a folder behind,
        // and a true one must leave it there.
        EXPECT_EQ(IsFolder(folder), c.made);
    }
}

TEST(Files, KnowsSizesAndFreeSpace) {
    TempDir dir;
    test::WriteFile(dir / "f", std::string(1000, 'x'));
    // A missing file gives an empty result rather than a size of zero.
    EXPECT_EQ(FileSize(dir / "f"), 1000u);
    EXPECT_FALSE(FileSize(dir / "missing"));
    EXPECT_TRUE(FreeSpaceBytes(dir.path()));
    EXPECT_FALSE(FreeSpaceBytes(dir / "missing"));
    // The program folder always ends with a separator, so names can be appended to it directly.
    EXPECT_EQ(ProgramFolder().back(), '/');
}

uint32_t FixedTicks() {
    return 4242;
}

TEST(Clock, TickSourceCanBeReplaced) {
    SetTickSource(&FixedTicks);
    EXPECT_EQ(GetTickCount(), 4242u);
    SetTickSource(nullptr);
    // This passes only because the real tick count is not exactly 4242 at that moment.
    EXPECT_NE(GetTickCount(), 4242u);
}

TEST(DebugOutput, SinkReceivesLines) {
    test::DebugCapture capture;
    // The capture object collects whatever the debug sink receives while it is alive.
    OutputDebugText("hello");
    EXPECT_TRUE(capture.Contains("hello"));
}

TEST(Resources, LooksUpByTypeAndId) {
    EXPECT_TRUE(LoadResource("DAT", 172));
    EXPECT_TRUE(LoadResource("DAT", 173));
    EXPECT_TRUE(LoadResource("DAT", 6086));
    EXPECT_TRUE(LoadResource("CRT", 6085));
    // A lookup needs both type and id to match: a known id under another type is not found.
    EXPECT_FALSE(LoadResource("DAT", 171));
    EXPECT_FALSE(LoadResource("PNG", 172));
    auto channel = LoadResource("DAT", 6086);
    // The content is compared byte for byte, including its CRLF line ending.
    EXPECT_EQ(*channel, "[Ruviriri]\r\nvalues=LOCL0001");
}

}  // namespace
}  // namespace enqx
