// A tree made by `enqx-release build`, served by nginx, taken through the installer's own steps:
// the check list is fetched, every listed file downloaded, the package and the verified data
// files checked, and the package extracted.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/language_texts.h"
#include "down/engine.h"
#include "extract/extract_archive.h"
#include "installer/fetch_check_list.h"
#include "platform/text.h"
#include "support/message_recorder.h"
#include "support/nginx_fixture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "verify/verify_package.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, content);
}

// The URL list of a download task: one "<base><relative path>\r\n" line per path.
std::string UrlList(const std::string& base, const std::vector<std::u16string>& paths) {
    std::string list;
    for (const std::u16string& path : paths)
        list += base + Utf16ToUtf8(path) + "\r\n";
    return list;
}

TEST(ReleaseInstall, TheInstallerFetchesVerifiesAndExtractsABuiltTree) {
    TempDir dir;
    const std::string game = dir / "game";
    Put(game + "/package/launcher/play.sh", "#!/bin/sh\nexec ./game\n");
    Put(game + "/package/assets/level1.map", std::string(300000, 'm'));
    Put(game + "/data/k5.rpk", std::string(150000, 'k'));
    Put(game + "/data/data.rpk", std::string(90000, 'd'));
    Put(game + "/data/sound/music.rpk", "music");
    const std::string mirror = dir / "mirror";
    const test::ToolRun build =
        test::RunTool(ENQX_RELEASE_TOOL, {"build", game, mirror, "--version", "3.2.1"});
    ASSERT_EQ(build.status, 0) << build.err;

    TempDir program;
    LanguageTextTable texts;
    ASSERT_TRUE(LoadLanguageTexts(program.path() + "/", texts));
    test::MessageBoxRecorder boxes;
    Engine engine;
    test::NginxFixture nginx(mirror);
    const std::string base = nginx.BaseUrl(2);
    const std::string install = dir / "install/";
    // The package downloads into tmp_download, while data files go straight into the install
    // folder.
    const std::string temporary = install + "tmp_download";
    fs::create_directories(temporary);

    EXPECT_EQ(ReadFile(mirror + "/version.dat"), "3.2.1\r\n");
    ReleaseCheckList release;
    // FetchCheckList takes a CRLF-terminated UTF-16 URL list and the download folder. Success must
    // show no message box.
    ASSERT_TRUE(FetchCheckList(engine, release,
                               Utf8ToUtf16(base + "3.2.1/checkdownloadlist.dat\r\n"),
                               Utf8ToUtf16(temporary), texts, &boxes));
    EXPECT_TRUE(boxes.boxes().empty());
    // Paths use the default folder 1, and data files are flattened to base names, so
    // sound/music.rpk becomes 1/music.rpk.
    EXPECT_EQ(release.PackagePaths, (std::vector<std::u16string>{u"1/enqx.7z"}));
    EXPECT_EQ(release.DataPaths,
              (std::vector<std::u16string>{u"1/data.rpk", u"1/k5.rpk", u"1/music.rpk"}));

    // Both downloads must return 1 before any file is verified.
    ASSERT_EQ(engine.DownNN(UrlList(base, release.PackagePaths).c_str(), temporary.c_str(), nullptr,
                            1, 500),
              1);
    ASSERT_EQ(
        engine.DownNN(UrlList(base, release.DataPaths).c_str(), install.c_str(), nullptr, 0, 500),
        1);
    EXPECT_TRUE(
        VerifyPackageFile(release.CheckList, u"enqx.7z", Utf8ToUtf16(temporary + "/enqx.7z")));
    // Only the package, k5.rpk and data.rpk are checked against listed hashes. music.rpk is
    // compared by content only.
    EXPECT_TRUE(VerifyPackageFile(release.CheckList, u"k5.rpk", Utf8ToUtf16(install + "k5.rpk")));
    EXPECT_TRUE(
        VerifyPackageFile(release.CheckList, u"data.rpk", Utf8ToUtf16(install + "data.rpk")));
    EXPECT_EQ(ReadFile(install + "music.rpk"), "music");

    ::testing::internal::CaptureStdout();
    // Extracting into the install folder puts the package contents beside the downloaded data
    // files.
    EXPECT_EQ(ExtractArchive(install.c_str(), (temporary + "/enqx.7z").c_str(), nullptr),
              kExtractOk);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(install + "launcher/play.sh"), "#!/bin/sh\nexec ./game\n");
    EXPECT_EQ(ReadFile(install + "assets/level1.map"), std::string(300000, 'm'));
}

}  // namespace
}  // namespace enqx
