// Archives that must not write outside the output folder, and damaged or unreadable ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archive_fixture.h"
#include "extract/extract_archive.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::FixtureItem;
using test::ListTree;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Wraps the extraction in gtest's stdout capture so the console lines it prints stay out of the
// test log; the captured text is read back and dropped, which also ends the capture before the
// result is returned.
int ExtractQuietly(const std::string& out, const std::string& archive) {
    ::testing::internal::CaptureStdout();
    const int result = ExtractArchive(out.c_str(), archive.c_str(), nullptr);
    ::testing::internal::GetCapturedStdout();
    return result;
}

TEST(ExtractSafety, ItemsThatWouldLeaveTheOutputFolderAreRefused) {
    struct Case {
        const char* name;
        std::vector<FixtureItem> items;  // "@" in a path or a link target stands for the temp dir
        const char* existingLink;        // a link in the output folder to "outside", if any
    };
    // Five cases are refused on the archive's own paths or links; the last two hold harmless paths
    // and are refused only because "out/data" already links to the outside folder.
    const Case cases[] = {
        {"absolute", {{"ok.txt", "fine"}, {"@/outside/abs.txt", "x"}}, nullptr},
        {"parent", {{"ok.txt", "fine"}, {"../outside/up.txt", "x"}}, nullptr},
        {"inner parent", {{"sub/../../outside/x.txt", "x"}}, nullptr},
        {"link item", {{"lnk", "../outside", FixtureItem::Link}, {"lnk/x.txt", "x"}}, nullptr},
        {"absolute link item", {{"lnk", "@/outside", FixtureItem::Link}}, nullptr},
        {"existing link, file", {{"ok.txt", "fine"}, {"data/x.txt", "x"}}, "data"},
        {"existing link, folder", {{"data/sub/", "", FixtureItem::Folder}}, "data"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::create_directories(dir / "out");
        std::filesystem::create_directories(dir / "outside");
        WriteFile(dir / "outside/sentinel", "keep");
        // The link is created before extraction, so the extractor meets "out/data" already
        // pointing at the outside folder.
        if (c.existingLink)
            ::symlink((dir / "outside").c_str(), (dir / "out/" + c.existingLink).c_str());
        std::vector<FixtureItem> items = c.items;
        // Replaces a leading "@" in a path or link target with the temp dir, keeping the slash
        // after it: "@/outside/abs.txt" becomes dir.path() + "/outside/abs.txt".
        for (FixtureItem& item : items) {
            for (std::string* text : {&item.path, &item.content}) {
                if (text->starts_with("@"))
                    *text = dir.path() + text->substr(1);
            }
        }
        test::WriteArchive(dir / "pkg.7z", items);

        EXPECT_EQ(ExtractQuietly(dir / "out", dir / "pkg.7z"), kExtractFailed) << c.name;
        // The outside folder must still hold only its sentinel, with its text intact, whatever the
        // extractor wrote before refusing.
        EXPECT_THAT(ListTree(dir / "outside"), ElementsAre("sentinel")) << c.name;
        EXPECT_EQ(ReadFile(dir / "outside/sentinel"), "keep") << c.name;
        const std::vector<std::string> left = ListTree(dir / "out");
        if (c.existingLink) {
            // Only the items before the refused one, and no partial file.
            for (const std::string& name : left)
                EXPECT_TRUE(name == c.existingLink || name == "ok.txt") << c.name << ": " << name;
        } else {
            // Refused before anything was written.
            EXPECT_THAT(left, IsEmpty()) << c.name;
        }
    }
}

TEST(ExtractSafety, ACrcErrorStopsAtThatItemAndLeavesNoPartialFile) {
    TempDir dir;
    std::vector<FixtureItem> items;
    for (int i = 1; i <= 5; ++i) {
        std::string content;
        // Each file is 4000 copies of six characters, 24000 bytes; the pattern passed to CorruptAt
        // repeats only in the content of f3.
        for (int k = 0; k < 4000; ++k)
            content += "file" + std::to_string(i) + "-";
        items.push_back({"f" + std::to_string(i) + ".txt", content});
    }
    test::WriteArchive(dir / "pkg.7z", items);
    test::CorruptAt(dir / "pkg.7z", "file3-file3-file3-");

    EXPECT_EQ(ExtractQuietly(dir / "out", dir / "pkg.7z"), kExtractFailed);
    // f1 and f2 are whole, f3 is left neither whole nor partial, and f4 and f5 after it are not
    // written.
    EXPECT_THAT(ListTree(dir / "out"), ElementsAre("f1.txt", "f2.txt"));
    EXPECT_EQ(ReadFile(dir / "out/f2.txt"), items[1].content);
}

TEST(ExtractSafety, DamagedEncryptedAndUnsupportedArchivesFailCleanly) {
    TempDir dir;
    std::filesystem::create_directories(dir / "src");
    std::string text;
    for (int k = 0; k < 20000; ++k)
        text += "line " + std::to_string(k * 7919 % 10007) + "\n";
    WriteFile(dir / "src/a.txt", text);
    WriteFile(dir / "src/b.txt", text.substr(1000));
    // Five archives that must fail: the LZMA2 one with damaged bytes, data encrypted with a
    // password, headers encrypted too (-mhe=on), the Deflate64 method and the ARM64 filter.
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -m0=LZMA2 ../lzma2.7z a.txt b.txt"));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -pSECRET ../encrypted.7z a.txt"));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -pSECRET -mhe=on ../hidden.7z a.txt"));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -m0=Deflate64 ../deflate64.7z a.txt"));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mf=ARM64 ../arm64.7z a.txt"));
    std::string damaged = ReadFile(dir / "lzma2.7z");
    // Flips 60 bytes, offsets 200 to 259, with XOR 0xA5; they lie past the 32-byte start header of
    // the 7z format, in the packed data.
    for (size_t at = 200; at < 260; ++at)
        damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
    WriteFile(dir / "damaged.7z", damaged);

    for (const char* name :
         {"damaged.7z", "encrypted.7z", "hidden.7z", "deflate64.7z", "arm64.7z"}) {
        const std::string out = dir / (std::string("out-") + name);
        EXPECT_EQ(ExtractQuietly(out, dir / name), kExtractFailed) << name;
        // A refusal may come before the output folder is made; if it exists it must be empty.
        if (std::filesystem::exists(out)) {
            EXPECT_THAT(ListTree(out), IsEmpty()) << name;
        }
    }
    // The undamaged LZMA2 archive still extracts, so the failure above comes from the flipped
    // bytes.
    EXPECT_EQ(ExtractQuietly(dir / "out", dir / "lzma2.7z"), kExtractOk);
    EXPECT_EQ(ReadFile(dir / "out/b.txt"), text.substr(1000));
}

}  // namespace
}  // namespace enqx
