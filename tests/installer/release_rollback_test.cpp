// The release number a signed release names, in whole installations against nginx mirrors: the
// install folder remembers the highest installed, a mirror whose version.dat leads to an older
// signed release is refused and the next mirror is used, unless the player asks for a reinstall.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "install_harness.h"
#include "installer/installed_release.h"
#include "support/run_tool.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;

// Builds the harness's game as signed release `number` of `version` into `tree`, with one file
// more in the package ("<version>.txt") that tells which release was installed.
void BuildNumberedRelease(InstallHarness& h, const std::string& version, int number,
                          const std::string& tree) {
    const std::string game = h.Path("game-" + version);
    fs::copy(h.Path("game"), game, fs::copy_options::recursive);
    test::WriteFile(game + "/package/" + version + ".txt", version + "\n");
    const test::ToolRun build = test::RunTool(
        ENQX_RELEASE_TOOL,
        {"build", game, tree, "--version", version, "--folder", std::to_string(number), "--sign",
         test::LocalSigningKeyFile(), "--release", std::to_string(number)});
    ASSERT_EQ(build.status, 0) << build.err;
}

bool WaitForFinishes(InstallHarness& h, long count) {
    return h.view().WaitUntil([count](const test::RecordingView& v) {
        return std::count(v.notices_.begin(), v.notices_.end(), InstallerNotice::Finished) == count;
    });
}

// Release 30 (version 3.0) is installed; then the first mirror's version.dat names 2.0, whose
// tree holds the publisher's signed release 20 (with both manifests, or with the first only, as
// an older tree has). The installer refuses it there ("28") and takes 3.0 from the next mirror;
// asked for a reinstall it installs 2.0 and remembers 20.
TEST(ReleaseRollback, AnOlderSignedReleaseIsRefusedAndTheNextMirrorUsedUnlessReinstalling) {
    struct Case {
        const char* name;
        bool firstManifestOnly;
        bool reinstall;
    };
    const Case cases[] = {
        {"older release, both manifests", false, false},
        {"older release, first manifest only", true, false},
        {"older release, reinstall asked", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallHarness h;
        BuildNumberedRelease(h, "3.0", 30, h.Path("new"));
        BuildNumberedRelease(h, "2.0", 20, h.Path("old"));
        if (c.firstManifestOnly)
            fs::remove(h.Path("old/2.0/release.manifest2"));
        test::NginxFixture current(h.Path("new"));
        test::NginxFixture older(h.Path("old"));
        h.UseMirrors(current.BaseUrl(1), current.BaseUrl(2), current.BaseUrl(3));
        h.Start(h.Deps());
        ASSERT_TRUE(h.InstallAndWait());
        EXPECT_EQ(ReadInstalledRelease(h.installFolder()), 30u);
        h.Stop();

        h.UseMirrors(older.BaseUrl(1), current.BaseUrl(2), current.BaseUrl(3));
        InstallerDeps deps = h.Deps();
        deps.reinstall = c.reinstall;
        h.Start(std::move(deps));
        h.Command([](InstallerController& controller) { controller.Install(); });
        ASSERT_TRUE(WaitForFinishes(h, 2));
        h.Stop();
        const std::vector<std::string> errors = h.ErrorTypes();
        const bool refused = std::find(errors.begin(), errors.end(), "28") != errors.end();
        EXPECT_EQ(refused, !c.reinstall) << testing::PrintToString(errors);
        EXPECT_EQ(fs::exists(h.installFolder() + "2.0.txt"), c.reinstall);
        EXPECT_EQ(ReadInstalledRelease(h.installFolder()), c.reinstall ? 20u : 30u);
    }
}

// When every mirror offers only the older release, nothing is installed and the player is told
// why, in the window's question and on its status line.
TEST(ReleaseRollback, OnlyOlderReleasesOnEveryMirrorAreNamedToThePlayer) {
    InstallHarness h;
    BuildNumberedRelease(h, "3.0", 30, h.Path("new"));
    BuildNumberedRelease(h, "2.0", 20, h.Path("old"));
    test::NginxFixture current(h.Path("new"));
    test::NginxFixture older(h.Path("old"));
    h.UseMirrors(current.BaseUrl(1), current.BaseUrl(2), current.BaseUrl(3));
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    h.Stop();

    h.UseMirrors(older.BaseUrl(1), older.BaseUrl(2), older.BaseUrl(3));
    h.Start(h.Deps());
    h.Command([](InstallerController& controller) { controller.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::ReleaseUnknown));
    const std::u16string told = h.controller().texts().Text(LanguageKey::releaseOlder);
    EXPECT_TRUE(h.view().Read<bool>([&](const test::RecordingView& v) {
        return v.ToldInQuestionAndStatus(told);
    })) << h.view().Describe();
    h.Stop();
    EXPECT_FALSE(fs::exists(h.installFolder() + "2.0.txt"));
    EXPECT_EQ(ReadInstalledRelease(h.installFolder()), 30u);
}

TEST(ReleaseRollback, TheRememberedNumberIsReadStrictlyAndOnlyEverRaisedUnlessReplaced) {
    test::TempDir dir;
    const std::string folder = dir.path() + "/";
    EXPECT_EQ(ReadInstalledRelease(folder), std::nullopt);
    EXPECT_TRUE(MayInstallRelease(std::nullopt, 1, false));
    ASSERT_TRUE(RememberInstalledRelease(folder, 30, false));
    EXPECT_EQ(ReadInstalledRelease(folder), 30u);
    ASSERT_TRUE(RememberInstalledRelease(folder, 20, false));
    EXPECT_EQ(ReadInstalledRelease(folder), 30u);
    EXPECT_FALSE(MayInstallRelease(30, 20, false));
    EXPECT_TRUE(MayInstallRelease(30, 30, false));
    EXPECT_TRUE(MayInstallRelease(30, 20, true));
    ASSERT_TRUE(RememberInstalledRelease(folder, 20, true));
    EXPECT_EQ(ReadInstalledRelease(folder), 20u);
    const std::string path = folder + kInstalledReleaseFileName;
    for (const std::string text : {"release 020\n", "release 20", "release -1\n", "release \n",
                                   "release 99999999999999999999\n", "20\n", "release 20\n\n"}) {
        SCOPED_TRACE(text);
        test::WriteFile(path, text);
        EXPECT_EQ(ReadInstalledRelease(folder), std::nullopt);
    }
    fs::remove(path);
    fs::create_symlink(dir.path() + "/elsewhere", path);
    test::WriteFile(dir.path() + "/elsewhere", "release 5\n");
    EXPECT_EQ(ReadInstalledRelease(folder), std::nullopt) << "a link is never followed";
}

}  // namespace
}  // namespace enqx
