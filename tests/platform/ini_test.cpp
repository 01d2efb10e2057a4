/*
 * Tests the profile (INI) readers and writers. Reads match section and key names without regard to
 * case, trim spaces around names and values, return a default when the file, section or key is
 * missing, and cut values to a buffer capacity. Writes rewrite a value where it stands, append
 * missing keys, sections and files, and fail when the folder is missing. CreateProfileFile writes
 * a file whole only if none exists. Each test works in its own temporary folder.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(ProfileRead, MatchesNamesWithoutCaseAndTrimsValues) {
    TempDir dir;
    WriteFile(dir / "a.ini", "[Config]\r\n  DomainUrl =  https://x/  \r\n[other]\r\nkey=2\r\n");
    EXPECT_EQ(ReadProfileString(dir / "a.ini", "config", "domainurl"), "https://x/");
    EXPECT_EQ(ReadProfileString(dir / "a.ini", "OTHER", "KEY"), "2");
    EXPECT_EQ(ReadProfileString(dir / "a.ini", "config", "key", "none"), "none");
    EXPECT_EQ(ReadProfileString(dir / "missing.ini", "config", "key", "d"), "d");
}

TEST(ProfileRead, ReadsProfileTextHeldInMemory) {
    const std::string text = "[Report]\r\n AppKey = K1 \r\n[x]\r\nappkey=K2\r\n";
    EXPECT_EQ(ReadProfileStringFromText(text, "report", "appkey"), "K1");
    EXPECT_EQ(ReadProfileStringFromText(text, "report", "secret", "none"), "none");
    // The capacity counts a terminator slot, so a capacity of 2 keeps one character of "K2" from
    // the second section.
    EXPECT_EQ(ReadProfileStringFromText(text, "X", "APPKEY", {}, 2), "K");
}

TEST(ProfileRead, CutsValuesToTheBufferCapacity) {
    TempDir dir;
    WriteFile(dir / "a.ini", "[s]\nk=" + std::string(2000, 'x') + "\n");
    // The default capacity keeps 1023 of the 2000 characters, one fewer than the capacity, just as
    // 512 keeps 511 below.
    EXPECT_EQ(ReadProfileString(dir / "a.ini", "s", "k").size(), 1023u);
    EXPECT_EQ(ReadProfileStringW(dir / "a.ini", "s", "k", u"", 512).size(), 511u);
}

TEST(ProfileWrite, ReplacesInPlaceAndKeepsTheLayout) {
    TempDir dir;
    const std::string before = "; comment\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nx=3\r\n\r\n";
    WriteFile(dir / "a.ini", before);
    // Matching "a" and "X" without case finds x=1 under [A]; the comment, blank lines and [B]'s x
    // stay as they were.
    ASSERT_TRUE(WriteProfileString(dir / "a.ini", "a", "X", "10"));
    EXPECT_EQ(ReadFile(dir / "a.ini"), "; comment\r\n[A]\r\nx=10\r\ny=2\r\n\r\n[B]\r\nx=3\r\n\r\n");
}

TEST(ProfileWrite, AppendsMissingKeysSectionsAndFiles) {
    TempDir dir;
    WriteFile(dir / "a.ini", "[A]\r\nx=1\r\n\r\n[B]\r\nx=3\r\n");
    ASSERT_TRUE(WriteProfileString(dir / "a.ini", "A", "z", "9"));
    ASSERT_TRUE(WriteProfileString(dir / "a.ini", "C", "k", "v"));
    // z goes after [A]'s last key, before its blank line; [C] follows the file's last line with no
    // blank line added.
    EXPECT_EQ(ReadFile(dir / "a.ini"), "[A]\r\nx=1\r\nz=9\r\n\r\n[B]\r\nx=3\r\n[C]\r\nk=v\r\n");

    ASSERT_TRUE(WriteProfileString(dir / "new.ini", "S", "k", "v"));
    EXPECT_EQ(ReadFile(dir / "new.ini"), "[S]\r\nk=v\r\n");
}

TEST(ProfileWrite, FailsWithoutTouchingAnythingInAMissingFolder) {
    TempDir dir;
    EXPECT_FALSE(WriteProfileString(dir / "no/such/a.ini", "S", "k", "v"));
    EXPECT_FALSE(WriteProfileString("", "S", "k", "v"));
}

TEST(ProfileWrite, ConcurrentWritersNeverLoseAKey) {
    TempDir dir;
    const std::string path = dir / "a.ini";
    constexpr int kThreads = 8, kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                // Threads t and t+3 share a section, so writers race on the same section; each key
                // is distinct, so a lost write shows up as a wrong value.
                WriteProfileString(path, "S" + std::to_string(t % 3),
                                   "k" + std::to_string(t) + "_" + std::to_string(k),
                                   std::to_string(k));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(ReadProfileString(path, "S" + std::to_string(t % 3),
                                        "k" + std::to_string(t) + "_" + std::to_string(k)),
                      std::to_string(k));
        }
    }
}

TEST(ProfileCreate, CreatesWholeOnceAndNeverReplaces) {
    TempDir dir;
    EXPECT_TRUE(CreateProfileFile(dir / "a.ini", "[A]\r\nx=\r\n\r\n"));
    // The file already exists, so this counts as success yet changes nothing.
    EXPECT_TRUE(CreateProfileFile(dir / "a.ini", "[B]\r\n"));
    EXPECT_EQ(ReadFile(dir / "a.ini"), "[A]\r\nx=\r\n\r\n");
    EXPECT_FALSE(CreateProfileFile(dir / "missing/a.ini", "[A]\r\n"));
    EXPECT_FALSE(CreateProfileFile("", "[A]\r\n"));
    // Only the created file is there: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace enqx
