/*
 * Runs ExtractArchive end to end on archives made by 7zz or the fixture and checks what it leaves
 * on disk: files, folders, times, modes, tidied stored paths, what it replaces in an existing
 * output folder, and whether many items and a large file come through intact. Other tests check
 * the result codes for missing or unreadable input and where console lines go. ProgressLog records
 * each callback so totals, ordering and reported items can be checked. Most tests capture stdout
 * to inspect or silence the console lines.
 */
#include "extract/extract_archive.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include "archive_fixture.h"
#include "block_package.h"
#include "extract/seven_zip_callback.h"
#include "platform/text.h"
#include "support/debug_capture.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::FixtureItem;
using test::ListTree;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Records every progress callback in call order so a test can check how many totals were set, that
// completed values only rise, and which paths were reported; SetCompleted reads through the
// pointer it is given.
struct ProgressLog : ISevenZipCallback {
    std::vector<uint64_t> totals;
    std::vector<uint64_t> completed;
    std::vector<std::string> items;
    void SetTotal(uint64_t total) override { totals.push_back(total); }
    void SetCompleted(const uint64_t* value) override { completed.push_back(*value); }
    void Reserved(void*) override {}
    // Paths arrive as UTF-16 and are turned into UTF-8 so they compare with the std::string paths
    // the tests build.
    void OnItemExtracted(const char16_t* path) override { items.push_back(Utf16ToUtf8(path)); }
};

// Uses lstat, so for a symbolic link it returns the link's own mode rather than its target's; a
// failed call fails the expectation and names the path.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(ExtractArchive, WritesFilesFoldersTimesAndAttributesWithProgress) {
    TempDir dir;
    const std::string src = dir / "src";
    std::filesystem::create_directories(src + "/bin");
    std::filesystem::create_directories(src + "/data/empty");
    WriteFile(src + "/readme.txt", "hello");
    WriteFile(src + "/bin/run.sh", "#!/bin/sh\n");
    WriteFile(src + "/data/ro.txt", std::string(300000, 'r'));
    // A name with non-ASCII UTF-8 bytes checks that names survive the trip through the archive and
    // the UTF-16 callback.
    WriteFile(src + "/data/\xC3\x9Cn\xC3\xAF.txt", "unicode");
    ::chmod((src + "/bin/run.sh").c_str(), 0755);
    ::chmod((src + "/data/ro.txt").c_str(), 0444);
    // Sets both access and modification time to 1000000000 seconds on readme.txt; the extracted
    // copy must carry the same modification second.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (src + "/readme.txt").c_str(), times, 0);
    ASSERT_TRUE(test::Run7zz(src, "a ../pkg.7z readme.txt bin data"));

    test::DebugCapture debug;
    ProgressLog progress;
    const std::string out = dir / "game";  // no trailing separator, not there yet
    ::testing::internal::CaptureStdout();
    const int result = ExtractArchive(out.c_str(), (dir / "pkg.7z").c_str(), &progress);
    const std::string console = ::testing::internal::GetCapturedStdout();

    ASSERT_EQ(result, kExtractOk) << console;
    // ListTree lists relative paths in sorted order with a trailing "/" on folders; the empty
    // data/empty folder must be created too.
    EXPECT_THAT(ListTree(out),
                ElementsAre("bin/", "bin/run.sh", "data/", "data/empty/", "data/ro.txt",
                            "data/\xC3\x9Cn\xC3\xAF.txt", "readme.txt"));
    EXPECT_EQ(ReadFile(out + "/readme.txt"), "hello");
    EXPECT_EQ(ReadFile(out + "/data/ro.txt"), std::string(300000, 'r'));
    EXPECT_EQ(ReadFile(out + "/data/\xC3\x9Cn\xC3\xAF.txt"), "unicode");

    struct stat st {};
    ASSERT_EQ(::stat((out + "/readme.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_TRUE(ModeOf(out + "/bin/run.sh") & S_IXUSR);
    EXPECT_FALSE(ModeOf(out + "/readme.txt") & S_IXUSR);
    // Masking with 0222 tests every write bit: the 0444 mode set on the source must come back with
    // none of them.
    EXPECT_EQ(ModeOf(out + "/data/ro.txt") & 0222, 0u);

    // The total is the sum of file bytes only: 5 for "hello", 10 for "#!/bin/sh\n", 300000 for
    // ro.txt and 7 for "unicode", 300022 in all; folders add nothing.
    const uint64_t total = 5 + 10 + 300000 + 7;
    // SetTotal is expected exactly once, and the completed values must never fall and must end at
    // that total.
    EXPECT_THAT(progress.totals, ElementsAre(total));
    ASSERT_FALSE(progress.completed.empty());
    EXPECT_TRUE(std::is_sorted(progress.completed.begin(), progress.completed.end()));
    EXPECT_EQ(progress.completed.back(), total);
    // Reported paths are the output folder, a separator and the item's path; folders are reported
    // too.
    EXPECT_THAT(progress.items, ::testing::Contains(out + "/readme.txt"));
    EXPECT_THAT(progress.items, ::testing::Contains(out + "/data/empty"));
    // Seven reports: the four files and the folders bin, data and data/empty.
    EXPECT_EQ(progress.items.size(), 7u);

    EXPECT_THAT(console, HasSubstr("Extracting  data/ro.txt\n"));
    // The debug capture must hold exactly two lines, the second being the archive path.
    EXPECT_THAT(debug.lines(), ElementsAre("qn7z----------------+1", dir / "pkg.7z"));
}

TEST(ExtractArchive, ItemsWithoutStoredAttributesAreWrittenButNotReported) {
    TempDir dir;
    std::filesystem::create_directories(dir / "src/sub");
    WriteFile(dir / "src/sub/a.txt", "a");
    // 7zz runs with -mtr=off; per the test's name those items carry no stored attributes, and they
    // are written but never reported.
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mtr=off ../pkg.7z sub"));
    ProgressLog progress;
    EXPECT_EQ(ExtractArchive((dir / "out/").c_str(), (dir / "pkg.7z").c_str(), &progress),
              kExtractOk);
    EXPECT_EQ(ReadFile(dir / "out/sub/a.txt"), "a");
    EXPECT_THAT(progress.items, IsEmpty());
}

TEST(ExtractArchive, NamesAnUnnamedItemContentAndTidiesStoredPaths) {
    TempDir dir;
    test::WriteArchive(dir / "pkg.7z", {{"", "no name"},
                                        {"./", "", FixtureItem::Folder},
                                        {"a//b/./c.txt", "c"},
                                        {"d/", "", FixtureItem::Folder}});
    // The item with an empty name becomes "[Content]", "./" produces nothing, "a//b/./c.txt" loses
    // its empty and "." parts and gets its folders a and a/b, and "d/" stays an empty folder.
    EXPECT_EQ(ExtractArchive((dir / "out").c_str(), (dir / "pkg.7z").c_str(), nullptr), kExtractOk);
    EXPECT_THAT(ListTree(dir / "out"), ElementsAre("[Content]", "a/", "a/b/", "a/b/c.txt", "d/"));
    EXPECT_EQ(ReadFile(dir / "out/[Content]"), "no name");
}

TEST(ExtractArchive, ReplacesReadOnlyFilesAndLinksButNeverAFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "outside");
    WriteFile(dir / "out/ro.txt", "old");
    ::chmod((dir / "out/ro.txt").c_str(), 0444);
    WriteFile(dir / "outside/target.txt", "keep");
    ::symlink((dir / "outside/target.txt").c_str(), (dir / "out/link.txt").c_str());
    test::WriteArchive(dir / "pkg.7z", {{"ro.txt", "new"}, {"link.txt", "replaced"}});

    // A read-only file and a symbolic link in the way are both replaced: the link becomes a
    // regular file and its outside target keeps its text.
    EXPECT_EQ(ExtractArchive((dir / "out").c_str(), (dir / "pkg.7z").c_str(), nullptr), kExtractOk);
    EXPECT_EQ(ReadFile(dir / "out/ro.txt"), "new");
    EXPECT_TRUE(S_ISREG(ModeOf(dir / "out/link.txt")));
    EXPECT_EQ(ReadFile(dir / "out/link.txt"), "replaced");
    EXPECT_EQ(ReadFile(dir / "outside/target.txt"), "keep");

    // A folder named like the next file item cannot be replaced, so that item fails and the whole
    // extraction reports kExtractFailed.
    std::filesystem::create_directories(dir / "out/folder.txt");
    // The items after the refused one are still being decoded when the extraction stops.
    test::WriteArchive(dir / "dir.7z",
                       {{"folder.txt", "x"}, {"after.bin", std::string(6 << 20, 'a')}});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ExtractArchive((dir / "out").c_str(), (dir / "dir.7z").c_str(), nullptr),
              kExtractFailed);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("ERROR: Can not delete output file " + dir / "out/folder.txt"));
    // after.bin, 6 MiB and queued behind the refused item, must not be written once the extraction
    // stops.
    EXPECT_FALSE(std::filesystem::exists(dir / "out/after.bin"));
}

// Hundreds of empty items (more headers than the decoding queue holds), a file larger than the
// data it holds, and small files between: every byte arrives, in order, in the right file.
TEST(ExtractArchive, ManyItemsAndALargeFilePassThroughTheDecodingQueueIntact) {
    TempDir dir;
    std::vector<FixtureItem> items;
    std::string large(9 << 20, '\0');
    // Each byte takes bits 24 to 31 of i times 2654435761, so the data varies byte by byte; for i
    // = 1 the product shifted by 24 is 158.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 2654435761u >> 24);
    // Odd i gives an empty folder, even i an empty file; i = 0, 50, ..., 250 add six small files
    // and i = 150 adds large.bin, 307 items in all.
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        items.push_back({"empty/" + n, "", i % 2 ? FixtureItem::Folder : FixtureItem::File});
        if (i % 50 == 0)
            items.push_back({"small/" + n + ".txt", "item " + n});
        if (i == 150)
            items.push_back({"large.bin", large});
    }
    test::WriteArchive(dir / "pkg.7z", items, "lzma2");

    ProgressLog progress;
    ASSERT_EQ(ExtractArchive((dir / "out").c_str(), (dir / "pkg.7z").c_str(), &progress),
              kExtractOk);
    EXPECT_EQ(ReadFile(dir / "out/large.bin"), large);
    for (int i = 0; i < 300; i += 50)
        EXPECT_EQ(ReadFile(dir / ("out/small/" + std::to_string(i) + ".txt")),
                  "item " + std::to_string(i));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/empty/299"));
    EXPECT_EQ(std::filesystem::file_size(dir / "out/empty/298"), 0u);
    ASSERT_FALSE(progress.completed.empty());
    EXPECT_EQ(progress.completed.back(), progress.totals.back());
}

TEST(ExtractArchive, MissingArgumentsAndFilesGiveTheirResults) {
    TempDir dir;
    test::WriteArchive(dir / "good.7z", {{"a.txt", "a"}});
    const std::string good = ReadFile(dir / "good.7z");
    WriteFile(dir / "truncated.7z", good.substr(0, good.size() - 12));
    WriteFile(dir / "text.7z", "this is not an archive\n");
    WriteFile(dir / "empty.7z", "");
    std::filesystem::create_directories(dir / "folder.7z");
    {
        test::DebugCapture debug;
        // No debug lines at all shows a missing archive path is rejected before anything else
        // runs.
        EXPECT_EQ(ExtractArchive((dir / "out").c_str(), nullptr, nullptr), kExtractNoArchive);
        EXPECT_THAT(debug.lines(), IsEmpty());
    }
    EXPECT_EQ(ExtractArchive(nullptr, (dir / "good.7z").c_str(), nullptr), kExtractNoArchive);
    EXPECT_EQ(ExtractArchive("", (dir / "good.7z").c_str(), nullptr), kExtractNoArchive);

    // An archive that cannot be opened gives kExtractError; one that opens but does not read as an
    // archive gives kExtractFailed.
    const struct {
        const char* archive;
        int result;
    } cases[] = {{"missing.7z", kExtractError},
                 {"folder.7z", kExtractError},
                 {"truncated.7z", kExtractFailed},
                 {"text.7z", kExtractFailed},
                 {"empty.7z", kExtractFailed}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ExtractArchive((dir / "out").c_str(), (dir / c.archive).c_str(), nullptr),
                  c.result)
            << c.archive;
        ::testing::internal::GetCapturedStdout();
        // Every case uses the same output folder, so a.txt must never appear there.
        EXPECT_FALSE(std::filesystem::exists(dir / "out/a.txt")) << c.archive;
    }
}

// The console lines go to the hook given, from whichever thread writes them, whole, and nothing
// reaches standard output: item by item, block by block on several threads, and when an archive
// is refused before anything is written.
TEST(ExtractArchive, ConsoleLinesGoToTheHookAndNothingToStandardOutput) {
    TempDir dir;
    test::WriteSourceFolder(dir / "src", {{"a.txt", test::TextData(300000, 1)},
                                          {"b/c.txt", test::TextData(300000, 2)},
                                          {"d.txt", ""}});
    test::WriteBlockPackage(dir / "src", dir / "blocks.7z", 250000);
    // link.7z holds a symbolic link item, which is refused with the line "ERROR: link: l" and
    // kExtractFailed.
    test::WriteArchive(dir / "link.7z", {{"a.txt", "a"}, {"l", "a.txt", FixtureItem::Link}});
    const std::vector<std::string> extracted = {"Extracting  a.txt", "Extracting  b",
                                                "Extracting  b/c.txt", "Extracting  d.txt"};
    const struct {
        const char* archive;
        unsigned threads;
        int result;
        std::vector<std::string> lines;
    } cases[] = {{"blocks.7z", 1, kExtractOk, extracted},
                 {"blocks.7z", 2, kExtractOk, extracted},
                 {"link.7z", 1, kExtractFailed, {"ERROR: link: l"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " on " + std::to_string(c.threads) + " threads");
        std::mutex lock;
        std::vector<std::string> lines;
        ExtractOptions options;
        options.threads = c.threads;
        // The hook may be called from several decoding threads, so it takes the lock; each call
        // must end in a newline and is split so that a call holding several lines counts each one.
        options.console = [&](ConsoleStream stream, std::string_view text) {
            std::lock_guard guard(lock);
            EXPECT_EQ(stream, ConsoleStream::Out);
            EXPECT_TRUE(text.ends_with('\n')) << text;
            std::istringstream in{std::string(text)};
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        };
        const std::string out = dir / ("out-" + std::to_string(c.threads));
        ::testing::internal::CaptureStdout();
        const int result = ExtractArchive(out.c_str(), (dir / c.archive).c_str(), nullptr, options);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(result, c.result);
        EXPECT_THAT(lines, UnorderedElementsAreArray(c.lines));
    }
}

}  // namespace
}  // namespace enqx
