// Whole installations of signed releases against nginx mirrors: what a build with the publisher's
// key refuses and where it goes instead, and a build without a key doing what it always did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "install_harness.h"
#include "support/hash_forgery.h"
#include "support/run_tool.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;
using test::WriteFile;

const char* const kVersion = "1.0.3";

bool Has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The release's own bytes in the install folder: the package's files (and nothing of a hostile
// package) and every data file.
void ExpectGenuineInstall(InstallHarness& h) {
    const std::string install = h.installFolder();
    const std::string game = h.Path("game");
    for (const std::string& file : InstallHarness::FilesBelow(game + "/package"))
        EXPECT_EQ(ReadFile(install + file), ReadFile(game + "/package/" + file)) << file;
    EXPECT_FALSE(fs::exists(install + "evil.sh"));
    EXPECT_EQ(ReadFile(install + "k5.rpk"), ReadFile(game + "/data/k5.rpk"));
    EXPECT_EQ(ReadFile(install + "data.rpk"), ReadFile(game + "/data/data.rpk"));
    EXPECT_EQ(ReadFile(install + "music.rpk"), ReadFile(game + "/data/sound/music.rpk"));
}

// What a hostile mirror does to hide a changed file from the check list: the file's line gets
// the size and hash of the file now in its place.
void ForgeCheckListLine(const std::string& tree, const std::string& name) {
    const std::string listPath = tree + "/" + kVersion + "/checkdownloadlist.dat";
    const std::string file = tree + "/1/" + name;
    std::string list = ReadFile(listPath);
    const size_t line = list.find(name + " [");
    ASSERT_NE(line, std::string::npos);
    const size_t size = list.find("] [", line) + 3;
    const size_t end = list.find("] [", list.find("] [", size) + 3);
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08X", ComputeFileHash(file));
    list.replace(size, end - size, std::to_string(fs::file_size(file)) + "] [" + hash);
    WriteFile(listPath, list);
}

// A package that holds one more file than the release's.
std::string HostilePackage(InstallHarness& h) {
    const std::string game = h.Path("hostile-game");
    fs::copy(h.Path("game"), game, fs::copy_options::recursive);
    WriteFile(game + "/package/evil.sh", "#!/bin/sh\necho owned\n");
    const test::ToolRun build = test::RunTool(
        ENQX_RELEASE_TOOL, {"build", game, h.Path("hostile-release"), "--version", kVersion});
    EXPECT_EQ(build.status, 0) << build.err;
    return h.Path("hostile-release/1/enqx.7z");
}

// A package with one file more on the first mirror, its check-list line forged to match: the
// mirror's list is refused for its signature, its package for its size (larger than the signed
// list says: a failed download of that mirror, "23") or, were it of the same size, for its
// SHA-256 ("33"); the package is never unpacked.
TEST(SignedRelease, AFileChangedOnOneMirrorWithItsListedHashForgedIsRefusedThere) {
    InstallHarness h;
    const std::string hostile = h.CopyOfMirror("hostile");
    fs::copy_file(HostilePackage(h), hostile + "/1/enqx.7z", fs::copy_options::overwrite_existing);
    ForgeCheckListLine(hostile, "enqx.7z");
    test::NginxFixture bad(hostile);
    test::NginxFixture good(h.mirror());
    // The second mirror is down, so the probe settles on the hostile first one: its check list
    // is refused, the third mirror's is taken, and the downloads start on the first.
    h.UseMirrors(bad.BaseUrl(1), test::ClosedMirror(), good.BaseUrl(3));
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    ExpectGenuineInstall(h);
    h.Stop();
    const std::vector<std::string> errors = h.ErrorTypes();
    EXPECT_TRUE(Has(errors, "26"));
    EXPECT_TRUE(Has(errors, "23") || Has(errors, "33")) << ::testing::PrintToString(errors);
    EXPECT_FALSE(Has(errors, "41")) << "the hostile package was never unpacked";
}

TEST(SignedRelease, AMirrorWithoutThePublishersSignatureIsPassedOver) {
    const char* const cases[] = {"manifest missing", "signed by another key"};
    for (const std::string c : cases) {
        SCOPED_TRACE(c);
        InstallHarness h;
        const std::string hostile = h.CopyOfMirror("hostile");
        const std::string manifest = hostile + "/" + kVersion + "/release.manifest";
        if (c == "manifest missing") {
            fs::remove(manifest);
            fs::remove(manifest + "2");
        } else {
            const std::string other = h.Path("other-key");
            ASSERT_EQ(test::RunTool(ENQX_RELEASE_TOOL, {"keygen", other}).status, 0);
            ASSERT_EQ(test::RunTool(ENQX_RELEASE_TOOL, {"sign", hostile, "--key", other}).status,
                      0);
        }
        test::NginxFixture bad(hostile);
        test::NginxFixture good(h.mirror());
        h.UseMirrors(bad.BaseUrl(1), test::ClosedMirror(), good.BaseUrl(3));
        h.Start(h.Deps());
        // The release comes from the third mirror; the first mirror's files are the release's,
        // so the manifest signed by the publisher takes them.
        ASSERT_TRUE(h.InstallAndWait());
        ExpectGenuineInstall(h);
        h.Stop();
        EXPECT_TRUE(Has(h.ErrorTypes(), "26"));
    }
}

// No mirror offers a release signed by the publisher (its manifest signed by another key, or the
// publisher's manifest of another version): Install comes back, nothing is downloaded, and the
// player is told why rather than left with nothing said.
TEST(SignedRelease, NoMirrorSignedByThePublisherBringsInstallBackWithNothingDownloaded) {
    const std::string cases[] = {"signed by another key", "manifest of another version"};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        InstallHarness h;
        const std::string hostile = h.CopyOfMirror("hostile");
        if (c == "signed by another key") {
            const std::string other = h.Path("other-key");
            ASSERT_EQ(test::RunTool(ENQX_RELEASE_TOOL, {"keygen", other}).status, 0);
            ASSERT_EQ(test::RunTool(ENQX_RELEASE_TOOL, {"sign", hostile, "--key", other}).status,
                      0);
        } else {
            test::BuildRelease(h.Path("later-game"), h.Path("later"), "1.0.4");
            for (const char* name : {"/release.manifest", "/release.manifest2"})
                fs::copy_file(h.Path("later/1.0.4") + name, hostile + "/" + kVersion + name,
                              fs::copy_options::overwrite_existing);
        }
        test::NginxFixture bad(hostile);
        h.UseMirrors(bad.BaseUrl(1), bad.BaseUrl(2), bad.BaseUrl(3));
        h.Start(h.Deps());
        h.Command([](InstallerController& controller) { controller.Install(); });
        ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::ReleaseUnknown));
        EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
                  BigButton::Install);
        const std::u16string told = h.controller().texts().Text(LanguageKey::releaseNotSigned);
        EXPECT_TRUE(h.view().Read<bool>([&](const test::RecordingView& v) {
            return v.ToldInQuestionAndStatus(told);
        })) << h.view().Describe();
        h.Stop();
        // Reports go out together, so they may arrive in any order.
        EXPECT_THAT(h.ErrorTypes(), testing::UnorderedElementsAre("26", "26", "26", "25"));
        EXPECT_EQ(bad.AccessLog().find("/1/"), std::string::npos) << bad.AccessLog();
        EXPECT_FALSE(fs::exists(h.installFolder() + "play.exe"));
    }
}

// A changed file with the check list's hash of the real one (the list itself untouched): a
// build without a key takes it, as it always did; a build with the key refuses it on that mirror.
TEST(SignedRelease, ASameHashForgeryIsInstalledWithoutAKeyAndRefusedWithOne) {
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey ? "with the key" : "without a key");
        InstallHarness h;
        const std::string hostile = h.CopyOfMirror("hostile");
        const std::string forged = test::SameHashForgery(ReadFile(h.mirror() + "/1/k5.rpk"));
        WriteFile(hostile + "/1/k5.rpk", forged);
        test::NginxFixture bad(hostile);
        test::NginxFixture good(h.mirror());
        h.UseMirrors(bad.BaseUrl(1), test::ClosedMirror(), good.BaseUrl(3));
        InstallerDeps deps = h.Deps();
        if (!withKey)
            deps.releaseKey.reset();
        h.Start(std::move(deps));
        ASSERT_TRUE(h.InstallAndWait());
        h.Stop();
        const std::vector<std::string> errors = h.ErrorTypes();
        if (withKey) {
            ExpectGenuineInstall(h);
            EXPECT_TRUE(Has(errors, "21") && Has(errors, "31"));
        } else {
            EXPECT_EQ(ReadFile(h.installFolder() + "k5.rpk"), forged);
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(bad.AccessLog().find("release.manifest"), std::string::npos)
                << "a build without a key never asks for a manifest";
        }
    }
}

// A tree signed before the second manifest existed: installed from its first manifest as before,
// and the folder remembers no release number (the first manifest names none).
TEST(SignedRelease, ATreeWithTheFirstManifestOnlyIsInstalledAsBefore) {
    InstallHarness h;
    fs::remove(h.mirror() + "/" + kVersion + "/release.manifest2");
    h.ServeMirrors();
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    ExpectGenuineInstall(h);
    h.Stop();
    EXPECT_TRUE(h.ErrorTypes().empty()) << testing::PrintToString(h.ErrorTypes());
    EXPECT_FALSE(fs::exists(h.installFolder() + ".enqx.release"));
}

}  // namespace
}  // namespace enqx
