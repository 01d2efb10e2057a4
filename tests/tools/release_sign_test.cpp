// enqx-release keygen, build --sign, sign and verify --key: the key pair, the signed manifest, and
// what the signature catches that the check list cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "support/hash_forgery.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunTool;
using test::TempDir;
using test::ToolRun;
using test::WriteFile;
using ::testing::HasSubstr;
using ::testing::Not;

ToolRun Release(const std::vector<std::string>& arguments) {
    return RunTool(ENQX_RELEASE_TOOL, arguments);
}

void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, content);
}

std::string Bytes(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 + seed + i / 251);
    return bytes;
}

// A small game and two key pairs: the publisher's ("key") and a stranger's ("other").
class SignedTree : public ::testing::Test {
  protected:
    void SetUp() override {
        Put(game + "/package/play.exe", "#!/bin/sh\n");
        Put(game + "/data/k5.rpk", Bytes(4000, 1));
        Put(game + "/data/data.rpk", Bytes(9000, 2));
        for (const std::string& key : {dir / "key", dir / "other"}) {
            const ToolRun made = Release({"keygen", key});
            ASSERT_EQ(made.status, 0) << made.err;
        }
    }
    ToolRun Build(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {"build", game,       tree, "--version",
                                              "2.0",   "--folder", "7"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Release(arguments);
    }

    TempDir dir;
    const std::string game = dir / "game";
    const std::string tree = dir / "mirror";
    const std::string manifest = tree + "/2.0/release.manifest";
};

TEST_F(SignedTree, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndNeverReplacesOne) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / "key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "key.pub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_THAT(ReadFile(dir / "key"), HasSubstr("-----BEGIN PRIVATE KEY-----"));
    EXPECT_THAT(ReadFile(dir / "key.pub"), HasSubstr("-----BEGIN PUBLIC KEY-----"));

    const std::string before = ReadFile(dir / "key");
    const ToolRun again = Release({"keygen", dir / "key"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("never replaced"));
    EXPECT_EQ(ReadFile(dir / "key"), before);
    EXPECT_EQ(Release({"keygen"}).status, 2);
}

TEST_F(SignedTree, ASignedTreeVerifiesAgainstThePublishersKeyOnly) {
    const ToolRun built = Build({"--sign", dir / "key"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_THAT(built.out, HasSubstr("3 files, signed"));
    EXPECT_THAT(ReadFile(manifest), HasSubstr("file 4000 "));

    const ToolRun good = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    for (const char* line : {"signed   2.0/checkdownloadlist.dat\n", "signed   7/enqx.7z\n",
                             "signed   7/k5.rpk\n", "signed   7/data.rpk\n"})
        EXPECT_THAT(good.out, HasSubstr(line));

    const ToolRun stranger = Release({"verify", tree, "--key", dir / "other.pub"});
    EXPECT_EQ(stranger.status, 1);
    EXPECT_THAT(stranger.err, HasSubstr("signed by another key"));

    const ToolRun selfChecked = Release({"verify", tree});
    EXPECT_EQ(selfChecked.status, 0) << selfChecked.err;
    EXPECT_THAT(selfChecked.out, HasSubstr("give --key to check the publisher's"));

    // The signature is plain Ed25519 over the text before the signature line: OpenSSL's own
    // command checks it with the public key file.
    const std::string text = ReadFile(manifest);
    const size_t line = text.rfind("signature ");
    WriteFile(dir / "body", text.substr(0, line));
    std::string signature;
    for (size_t i = line + 10; i + 1 < text.size(); i += 2)
        signature += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    WriteFile(dir / "signature", signature);
    const std::string command = "openssl pkeyutl -verify -pubin -inkey '" + dir / "key.pub" +
                                "' -rawin -in '" + dir / "body" + "' -sigfile '" +
                                dir / "signature" + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(SignedTree, VerifyCatchesWhatTheCheckListCannot) {
    ASSERT_EQ(Build({"--sign", dir / "key"}).status, 0);
    const std::string k5 = tree + "/7/k5.rpk";
    const std::string real = ReadFile(k5);
    WriteFile(k5, test::SameHashForgery(real));

    fs::copy(tree, tree + "-unsigned", fs::copy_options::recursive);
    fs::remove(tree + "-unsigned/2.0/release.manifest");
    fs::remove(tree + "-unsigned/2.0/release.manifest2");
    const ToolRun unsignedVerify = Release({"verify", tree + "-unsigned"});
    EXPECT_EQ(unsignedVerify.status, 0) << "the check list's hash cannot tell the forgery";
    EXPECT_THAT(unsignedVerify.out, HasSubstr("unsigned: no 2.0/release.manifest"));

    const ToolRun caught = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(caught.status, 1);
    EXPECT_THAT(caught.out, HasSubstr("sha256   7/k5.rpk"));
    WriteFile(k5, real);

    // A check list edited to go with another file is caught by the list's own signed line.
    const std::string list = tree + "/2.0/checkdownloadlist.dat";
    const std::string listText = ReadFile(list);
    WriteFile(list, std::string(listText).replace(listText.find("[2.0]"), 5, "[2.1]"));
    const ToolRun editedList = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(editedList.status, 1);
    EXPECT_THAT(editedList.out, HasSubstr("sha256   2.0/checkdownloadlist.dat"));
    WriteFile(list, listText);

    const std::string manifestText = ReadFile(manifest);
    WriteFile(manifest, manifestText.substr(0, manifestText.rfind("signature ")));
    const ToolRun unsignedManifest = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(unsignedManifest.status, 1);
    EXPECT_THAT(unsignedManifest.err, HasSubstr("unsigned"));

    fs::remove(manifest);
    const ToolRun missing = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("is missing: the release is not signed"));
}

TEST_F(SignedTree, SignAfterBuildGivesTheSameManifestAndAnUnsignedRebuildDropsIt) {
    ASSERT_EQ(Build({"--sign", dir / "key"}).status, 0);
    const std::string signedAtBuild = ReadFile(manifest);

    ASSERT_EQ(Build().status, 0);
    EXPECT_FALSE(fs::exists(manifest)) << "a manifest of replaced content must not stay";

    const ToolRun signedLater = Release({"sign", tree, "--key", dir / "key"});
    ASSERT_EQ(signedLater.status, 0) << signedLater.err;
    EXPECT_EQ(ReadFile(manifest), signedAtBuild) << "Ed25519 signatures are deterministic";

    WriteFile(tree + "/7/data.rpk", Bytes(9000, 3));
    const ToolRun refused = Release({"sign", tree, "--key", dir / "key"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("7/data.rpk does not match its check list"));
    EXPECT_EQ(ReadFile(manifest), signedAtBuild);

    // A public key where the private one belongs stops the build before it writes anything.
    const ToolRun wrongKey =
        Release({"build", game, dir / "fresh", "--version", "2.0", "--sign", dir / "key.pub"});
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_THAT(wrongKey.err, HasSubstr("holds no Ed25519 private key"));
    EXPECT_FALSE(fs::exists(dir / "fresh"));
}

// A tree whose package has an item named like one of its data files, which build refuses to make:
// sign refuses to sign it and verify reports it, naming both.
TEST_F(SignedTree, SignAndVerifyRefuseAPackageItemNamedLikeADataFile) {
    Put(game + "/data/music.rpk", Bytes(3000, 4));
    ASSERT_EQ(Build().status, 0);
    // A package with a music.rpk of its own, from a game whose data has none, and its list line.
    const std::string other = dir / "other-game";
    Put(other + "/package/music.rpk", "not the music");
    Put(other + "/data/k5.rpk", Bytes(4000, 1));
    Put(other + "/data/data.rpk", Bytes(9000, 2));
    const std::string otherTree = dir / "other-mirror";
    const ToolRun built = Release({"build", other, otherTree, "--version", "2.0", "--folder", "7"});
    ASSERT_EQ(built.status, 0) << built.err;
    fs::copy_file(otherTree + "/7/enqx.7z", tree + "/7/enqx.7z",
                  fs::copy_options::overwrite_existing);
    const auto packageLine = [](const std::string& list) {
        const size_t at = list.find("enqx.7z");
        return list.substr(at, list.find('\n', at) - at);
    };
    const std::string listPath = tree + "/2.0/checkdownloadlist.dat";
    std::string list = ReadFile(listPath);
    const std::string ours = packageLine(list);
    list.replace(list.find(ours), ours.size(),
                 packageLine(ReadFile(otherTree + "/2.0/checkdownloadlist.dat")));
    WriteFile(listPath, list);

    const ToolRun signing = Release({"sign", tree, "--key", dir / "key"});
    EXPECT_EQ(signing.status, 1);
    EXPECT_THAT(signing.err, HasSubstr("its item music.rpk has the name of the data file"));
    EXPECT_FALSE(fs::exists(manifest));
    const ToolRun verifying = Release({"verify", tree});
    EXPECT_EQ(verifying.status, 1);
    EXPECT_THAT(verifying.err, HasSubstr("its item music.rpk has the name of the data file"));
}

// The second manifest: the same files, the release number (by default the folder) and each block
// of the package, all under the signature; verify checks it against the package in the tree.
TEST_F(SignedTree, TheSecondManifestSignsTheReleaseNumberAndEachBlockAndVerifyChecksThem) {
    for (int i = 0; i < 3; ++i)
        Put(game + "/package/part" + std::to_string(i) + ".bin", Bytes(6000, 10 + i));
    const std::string second = tree + "/2.0/release.manifest2";
    ASSERT_EQ(Build({"--block-size", "4K", "--sign", dir / "key"}).status, 0);
    EXPECT_TRUE(ReadFile(second).starts_with("enqx-release-manifest 2\nversion 2.0\nrelease 7\n"));
    EXPECT_THAT(ReadFile(second), HasSubstr("\nstartheader "));
    EXPECT_THAT(ReadFile(second), HasSubstr("\nblock 2 "));
    EXPECT_THAT(ReadFile(second), HasSubstr("\nendheader "));
    EXPECT_THAT(ReadFile(manifest), Not(HasSubstr("release ")));

    const ToolRun signedLater = Release({"sign", tree, "--key", dir / "key", "--release", "12"});
    ASSERT_EQ(signedLater.status, 0) << signedLater.err;
    EXPECT_THAT(ReadFile(second), HasSubstr("\nrelease 12\n"));
    const ToolRun good = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_THAT(good.out, HasSubstr("release 12: "));
    EXPECT_EQ(Release({"sign", tree, "--key", dir / "key", "--release", "-1"}).status, 2);
    EXPECT_EQ(Build({"--sign", dir / "key", "--release", "x"}).status, 2);

    // A package changed in one block: the block's digest, not only the file's, says so.
    const std::string package = tree + "/7/enqx.7z";
    const std::string real = ReadFile(package);
    std::string changed = real;
    changed[real.size() / 2] = static_cast<char>(changed[real.size() / 2] ^ 1);
    WriteFile(package, changed);
    const ToolRun caught = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(caught.status, 1);
    EXPECT_THAT(caught.err, HasSubstr("release.manifest2: the package's blocks are not the ones"));
    WriteFile(package, real);

    // Installers that read only the first manifest need it beside the second.
    fs::remove(manifest);
    const ToolRun alone = Release({"verify", tree, "--key", dir / "key.pub"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_THAT(alone.err, HasSubstr("release.manifest2 without release.manifest"));

    // A build without a key leaves neither behind.
    ASSERT_EQ(Build({"--block-size", "4K"}).status, 0);
    EXPECT_FALSE(fs::exists(second));
}

}  // namespace
}  // namespace enqx
