// enqx-release build, verify and unpack: the mirror tree they make and check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "extract/extract_archive.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "verify/check_list.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunTool;
using test::TempDir;
using test::ToolRun;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

ToolRun Release(const std::vector<std::string>& arguments) {
    return RunTool(ENQX_RELEASE_TOOL, arguments);
}

// Makes missing parent folders first, because WriteFile does not check whether the file could be
// opened.
void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, content);
}

// A game folder with a package of nested, empty and executable items and data files in
// subfolders.
void MakeGameDir(const std::string& game) {
    // The text is 30 full cycles of 977 lines at 9660 bytes each, plus 690 lines of 6790 bytes:
    // 296590 bytes in all.
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "entry " + std::to_string(i % 977) + "\n";
    Put(game + "/package/readme.txt", "read me");
    Put(game + "/package/bin/play.sh", "#!/bin/sh\n");
    ::chmod((game + "/package/bin/play.sh").c_str(), 0755);
    Put(game + "/package/lang/\xC3\xA9t\xC3\xA9.txt", text);
    // An empty folder that must survive the archive round trip.
    fs::create_directories(game + "/package/saves");
    Put(game + "/data/k5.rpk", std::string(70000, 'k'));
    Put(game + "/data/data.rpk", text);
    Put(game + "/data/maps/b.pic", "b");
    Put(game + "/data/maps/town/a.pic", "aa");
}

// Names are relative to the folder, folders end in "/", and the list is sorted, so two trees
// compare regardless of iteration order.
std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).string() +
                        (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReleaseBuild, MakesATreeThatVerifiesAndExtractsLikeTheGame) {
    TempDir dir;
    const std::string game = dir / "game";
    const std::string out = dir / "mirror";
    MakeGameDir(game);

    // --version 2.1 names the folder of the check list. --folder 7 names the folder holding the
    // package and the data files, which are flattened to their base names.
    const ToolRun build = Release({"build", game, out, "--version", "2.1", "--folder", "7"});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(ReadFile(out + "/version.dat"), "2.1\r\n");
    EXPECT_THAT(Tree(out),
                ElementsAre("2.1/", "2.1/checkdownloadlist.dat", "7/", "7/a.pic", "7/b.pic",
                            "7/data.rpk", "7/enqx.7z", "7/k5.rpk", "version.dat"));

    CheckList list;
    ASSERT_TRUE(ParseCheckList(out + "/2.1", list));
    std::vector<std::string> names;
    for (const CheckListEntry& e : list) {
        // Directory keeps each data file's original subfolder with backslashes, while the
        // published copy sits flat in folder 7.
        names.push_back(e.Directory + "|" + e.Name);
        EXPECT_EQ(e.Folder, 7) << e.Name;
        EXPECT_EQ(e.Text, "2.1");
        EXPECT_EQ(e.Size, static_cast<int64_t>(fs::file_size(out + "/7/" + e.Name))) << e.Name;
        EXPECT_EQ(e.Hash, ComputeFileHash(out + "/7/" + e.Name)) << e.Name;
    }
    // The package entry comes first and has an empty directory.
    EXPECT_THAT(names, ElementsAre("|enqx.7z", "|data.rpk", "|k5.rpk", "\\maps|b.pic",
                                   "\\maps\\town|a.pic"));
    // The listed hash of k5.rpk equals that of the source file, so data files are published
    // unchanged.
    EXPECT_EQ(FindCheckListHash(list, std::string_view("k5.rpk")),
              ComputeFileHash(game + "/data/k5.rpk"));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ExtractArchive((dir / "install").c_str(), (out + "/7/enqx.7z").c_str(), nullptr),
              kExtractOk);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Tree(dir / "install"), Tree(game + "/package"));
    EXPECT_EQ(ReadFile(dir / "install/lang/\xC3\xA9t\xC3\xA9.txt"),
              ReadFile(game + "/package/lang/\xC3\xA9t\xC3\xA9.txt"));
    EXPECT_EQ(::access((dir / "install/bin/play.sh").c_str(), X_OK), 0);

    const ToolRun verified = Release({"verify", out});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    // verify prints a status word padded to a column before each file's mirror-relative path.
    EXPECT_THAT(verified.out, HasSubstr("ok       7/enqx.7z\n"));

    const ToolRun unpacked = Release({"unpack", out + "/7/enqx.7z", dir / "unpacked"});
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_THAT(unpacked.out, HasSubstr("Extracting  readme.txt"));
    EXPECT_THAT(unpacked.out, HasSubstr("result 0\n"));

    // A data file changed in place (same size) and a damaged package are caught.
    WriteFile(out + "/7/k5.rpk", std::string(70000, 'K'));
    std::string package = ReadFile(out + "/7/enqx.7z");
    package[package.size() / 2] ^= 0x40;
    WriteFile(dir / "damaged.7z", package);
    const ToolRun tampered = Release({"verify", out});
    EXPECT_EQ(tampered.status, 1);
    EXPECT_THAT(tampered.out, HasSubstr("hash     7/k5.rpk"));
    const ToolRun damaged = Release({"unpack", dir / "damaged.7z", dir / "damaged"});
    EXPECT_EQ(damaged.status, 1);
    // The damaged archive gives result 4 and status 1, where the intact one gave result 0.
    EXPECT_THAT(damaged.out, HasSubstr("result 4\n"));
}

// What 7zz, another reader, says of an archive: its test result and the "Blocks = " count.
std::string SevenZipVerdict(const std::string& archive) {
    // Runs 7zz's test and then its technical listing. The test outcome is joined with the
    // listing's first "Blocks = " line, e.g. "ok, Blocks = 2". A failed popen counts as a failed
    // test.
    std::string verdict;
    for (const char* command : {"t", "l -slt"}) {
        const std::string line = std::string("7zz ") + command + " '" + archive + "' 2>&1";
        FILE* pipe = ::popen(line.c_str(), "r");
        char buffer[4096];
        std::string out;
        for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = pipe ? ::pclose(pipe) : -1;
        const size_t blocks = out.find("Blocks = ");
        if (std::string(command) == "t")
            verdict += status == 0 ? "ok" : "failed";
        else if (blocks != std::string::npos)
            verdict += ", " + out.substr(blocks, out.find('\n', blocks) - blocks);
    }
    return verdict;
}

TEST(ReleaseBuild, BlockSizeMakesSolidBlocksOfWholeFiles) {
    TempDir dir;
    const std::string game = dir / "game";
    MakeGameDir(game);
    // été.txt is 296590 bytes, just above 296000 and below 300000, which is what separates the
    // last two cases.
    Put(game + "/package/lang/big.txt", std::string(5000, 'b'));
    const struct {
        std::vector<std::string> option;
        const char* verdict;
    } cases[] = {
        {{}, "ok, Blocks = 1"},                          // everything below the 32 MiB default
        {{"--block-size", "1k"}, "ok, Blocks = 4"},      // one file each, none split
        {{"--block-size", "300000"}, "ok, Blocks = 2"},  // été.txt starts the second
        {{"--block-size", "296000"}, "ok, Blocks = 3"},  // and fills it alone
    };
    for (const auto& c : cases) {
        // &c - cases is the case index, giving each build its own mirror folder.
        const std::string out = dir / ("mirror" + std::to_string(&c - cases));
        std::vector<std::string> arguments = {"build", game, out, "--version", "1"};
        arguments.insert(arguments.end(), c.option.begin(), c.option.end());
        const ToolRun build = Release(arguments);
        ASSERT_EQ(build.status, 0) << build.err;
        EXPECT_EQ(SevenZipVerdict(out + "/1/enqx.7z"), c.verdict);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ExtractArchive((out + "/install").c_str(), (out + "/1/enqx.7z").c_str(), nullptr),
                  kExtractOk);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(Tree(out + "/install"), Tree(game + "/package"));
        // Tree compares only names, so the added file's content is checked separately.
        EXPECT_EQ(ReadFile(out + "/install/lang/big.txt"), std::string(5000, 'b'));
    }
}

TEST(ReleaseBuild, NeverReplacesAPublishedFileWithOtherContent) {
    TempDir dir;
    const std::string game = dir / "game";
    const std::string out = dir / "mirror";
    MakeGameDir(game);
    ASSERT_EQ(Release({"build", game, out, "--version", "1"}).status, 0);
    // Building the same version again from identical files succeeds.
    EXPECT_EQ(Release({"build", game, out, "--version", "1"}).status, 0);  // same files again

    WriteFile(game + "/data/data.rpk", "changed");
    const std::string list = ReadFile(out + "/1/checkdownloadlist.dat");
    // Version 2 would republish data.rpk in the default folder 1 with different content. The build
    // refuses and leaves version.dat, the old list and no folder 2.
    const ToolRun refused = Release({"build", game, out, "--version", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("already published"));
    EXPECT_EQ(ReadFile(out + "/version.dat"), "1\r\n");
    EXPECT_EQ(ReadFile(out + "/1/checkdownloadlist.dat"), list);
    EXPECT_FALSE(fs::exists(out + "/2"));
    EXPECT_EQ(Release({"verify", out}).status, 0);

    // A new folder lets the changed data.rpk be published alongside the old one.
    ASSERT_EQ(Release({"build", game, out, "--version", "2", "--folder", "2"}).status, 0);
    EXPECT_EQ(ReadFile(out + "/version.dat"), "2\r\n");
    EXPECT_EQ(ReadFile(out + "/2/data.rpk"), "changed");
    EXPECT_EQ(Release({"verify", out}).status, 0);
    for (const auto& e : fs::recursive_directory_iterator(out))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary left
}

TEST(ReleaseBuild, RefusesWhatItCannotPublish) {
    const struct {
        const char* name;
        void (*spoil)(const std::string& game);
        std::vector<std::string> extra;  // further arguments
        // Status 1 for a game folder that cannot be published, 2 for invalid arguments.
        int status;
    } cases[] = {
        {"no k5.rpk", [](const std::string& g) { fs::remove(g + "/data/k5.rpk"); }, {}, 1},
        {"no package", [](const std::string& g) { fs::remove_all(g + "/package"); }, {}, 1},
        {"space in a data name",
         [](const std::string& g) { Put(g + "/data/a b.rpk", "x"); },
         {},
         1},
        {"data named enqx.7z", [](const std::string& g) { Put(g + "/data/enqx.7z", "x"); }, {}, 1},
        {"same data name twice",
         [](const std::string& g) { Put(g + "/data/x/k5.rpk", "x"); },
         {},
         1},
        {"package file named like a data file",
         [](const std::string& g) { Put(g + "/package/data.rpk", "x"); },
         {},
         1},
        {"package folder named like a data file",
         [](const std::string& g) { Put(g + "/package/k5.rpk/inner.txt", "x"); },
         {},
         1},
        {"link in the package",
         [](const std::string& g) { fs::create_symlink("/etc/passwd", g + "/package/pw"); },
         {},
         1},
        {"version with a slash", [](const std::string&) {}, {"--version", "../x"}, 2},
        {"folder not a number", [](const std::string&) {}, {"--folder", "1x"}, 2},
        {"block size 0", [](const std::string&) {}, {"--block-size", "0"}, 2},
        {"block size unit", [](const std::string&) {}, {"--block-size", "32X"}, 2},
        {"block size too large", [](const std::string&) {}, {"--block-size", "99999999999G"}, 2},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MakeGameDir(dir / "game");
        // Each case spoils a fresh game folder. The build must fail, write a message to standard
        // error and leave no version.dat.
        c.spoil(dir / "game");
        std::vector<std::string> arguments = {"build", dir / "game", dir / "mirror", "--version",
                                              "3"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = Release(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err, "") << c.name;
        EXPECT_FALSE(fs::exists(dir / "mirror/version.dat")) << c.name;
    }
    TempDir dir;
    MakeGameDir(dir / "game");
    // An output folder inside the game's package folder is refused as an argument error.
    EXPECT_EQ(Release({"build", dir / "game", dir / "game/package/out", "--version", "1"}).status,
              2);
    // A build without --version gives status 2.
    EXPECT_EQ(Release({"build", dir / "game", dir / "mirror"}).status, 2);
    // verify on a mirror never built fails with 1, while missing arguments give 2.
    EXPECT_EQ(Release({"verify", dir / "mirror"}).status, 1);
    EXPECT_EQ(Release({"verify"}).status, 2);
    EXPECT_EQ(Release({"unpack", dir / "x.7z"}).status, 2);
}

}  // namespace
}  // namespace enqx
