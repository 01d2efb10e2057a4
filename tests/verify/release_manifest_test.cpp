// The signed manifest: what it accepts, everything it refuses, and whose signature counts.
#include "verify/release_manifest.h"

#include <gtest/gtest.h>

#include "signing_key.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using release::SigningKey;

std::unique_ptr<SigningKey> NewKey() {
    std::string error;
    std::unique_ptr<SigningKey> key = SigningKey::Generate(error);
    EXPECT_TRUE(key) << error;
    return key;
}

const SigningKey& Publisher() {
    static const std::unique_ptr<SigningKey> key = NewKey();
    return *key;
}

const SigningKey& Stranger() {
    static const std::unique_ptr<SigningKey> key = NewKey();
    return *key;
}

ReleaseKey PublicOf(const SigningKey& key) {
    return ReleaseKey::FromBytes(key.publicKey());
}

FileDigest DigestOf(const std::string& text) {
    Sha256 sha;
    sha.Update(text.data(), text.size());
    return {text.size(), sha.Finish()};
}

std::string Body(const SigningKey& key) {
    return FormatManifestBody({"1.0.3",
                               key.publicKey(),
                               {{"7/k5.rpk", DigestOf("k5")},
                                {"1.0.3/checkdownloadlist.dat", DigestOf("list")},
                                {"7/enqx.7z", DigestOf("package")}}});
}

std::string Signed(const std::string& body, const SigningKey& key) {
    return body + FormatManifestSignature(*key.Sign(body));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ReleaseManifest, ASignedManifestReadsBackWithItsFilesInOrder) {
    const ManifestReading reading =
        ReadSignedManifest(Signed(Body(Publisher()), Publisher()), PublicOf(Publisher()));
    ASSERT_EQ(reading.refusal, ManifestRefusal::None) << reading.detail;
    const ReleaseManifest& manifest = *reading.manifest;
    EXPECT_EQ(manifest.version, "1.0.3");
    ASSERT_EQ(manifest.files.size(), 3u);
    EXPECT_EQ(manifest.files[0].path, "1.0.3/checkdownloadlist.dat");
    EXPECT_EQ(manifest.files[2].path, "7/k5.rpk");
    EXPECT_TRUE(manifest.Matches("7/enqx.7z", DigestOf("package")));
    EXPECT_FALSE(manifest.Matches("7/enqx.7z", DigestOf("packagE")));
    EXPECT_FALSE(
        manifest.Matches("7/enqx.7z", {DigestOf("package").size + 1, DigestOf("package").sha256}));
    EXPECT_FALSE(manifest.Matches("8/enqx.7z", DigestOf("package")));
    EXPECT_EQ(manifest.Find("7/data.rpk"), nullptr);
}

TEST(ReleaseManifest, OnlyThePublishersIntactSignatureCounts) {
    const std::string body = Body(Publisher());
    const std::string good = Signed(body, Publisher());
    const std::string digest = HexText(DigestOf("k5").sha256);
    struct Case {
        const char* name;
        std::string text;
        ReleaseKey key;
        ManifestRefusal refusal;
    };
    const Case cases[] = {
        {"no signature line", body, PublicOf(Publisher()), ManifestRefusal::Unsigned},
        {"signed by a stranger, naming the stranger", Signed(Body(Stranger()), Stranger()),
         PublicOf(Publisher()), ManifestRefusal::OtherKey},
        {"signed by a stranger, naming the publisher", Signed(body, Stranger()),
         PublicOf(Publisher()), ManifestRefusal::BadSignature},
        {"a signed digest changed",
         Replaced(good, digest, std::string(digest).replace(0, 1, digest[0] == 'a' ? "b" : "a")),
         PublicOf(Publisher()), ManifestRefusal::BadSignature},
        {"a signed size changed", Replaced(good, "file 2 ", "file 3 "), PublicOf(Publisher()),
         ManifestRefusal::BadSignature},
        {"a build whose profile key is unreadable", good, ReleaseKey::Unusable(),
         ManifestRefusal::OtherKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ManifestReading reading = ReadSignedManifest(c.text, c.key);
        EXPECT_EQ(reading.refusal, c.refusal) << reading.detail;
        EXPECT_FALSE(reading.manifest);
    }
}

TEST(ReleaseManifest, AnythingOffTheFormatIsRefusedWhole) {
    const std::string good = Signed(Body(Publisher()), Publisher());
    const std::string k5 = "file 2 " + HexText(DigestOf("k5").sha256) + " 7/k5.rpk\n";
    const std::string list =
        "file 4 " + HexText(DigestOf("list").sha256) + " 1.0.3/checkdownloadlist.dat\n";
    std::string upper = HexText(DigestOf("k5").sha256);
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"another format version", Replaced(good, "manifest 1\n", "manifest 2\n")},
        {"CR LF line ends", Replaced(good, "\n", "\r\n")},
        {"no LF at the end", good.substr(0, good.size() - 1)},
        {"an empty line", Replaced(good, "\nfile", "\n\nfile")},
        {"two spaces", Replaced(good, "file 2 ", "file  2 ")},
        {"upper-case digest", Replaced(good, k5, "file 2 " + upper + " 7/k5.rpk\n")},
        {"short digest", Replaced(good, k5, "file 2 abc 7/k5.rpk\n")},
        {"size with a leading zero", Replaced(good, "file 2 ", "file 02 ")},
        {"size with a sign", Replaced(good, "file 2 ", "file +2 ")},
        {"size beyond 63 bits", Replaced(good, "file 2 ", "file 9223372036854775808 ")},
        {"a path that climbs out", Replaced(good, "7/k5.rpk", "7/../k5")},
        {"a path without folder", Replaced(good, "7/k5.rpk", "k5.rpk")},
        {"a path one level deeper", Replaced(good, "7/k5.rpk", "7/a/k5.rpk")},
        {"a hidden name", Replaced(good, "7/k5.rpk", "7/.k5.rpk")},
        {"a name with a space", Replaced(good, "7/k5.rpk", "7/k5 rpk")},
        {"files out of order", Replaced(good, list, "") + list},
        {"a file twice", Replaced(good, k5, k5 + k5)},
        {"no file", Replaced(Replaced(Replaced(good, k5, ""), list, ""),
                             "file 7 " + HexText(DigestOf("package").sha256) + " 7/enqx.7z\n", "")},
        {"a version that is no plain name", Replaced(good, "version 1.0.3", "version ../x")},
        {"short key", Replaced(good, "key ", "key 00")},
        {"text after the signature", good + "file 1 00 7/x\n"},
        {"a second signature", good + good.substr(good.rfind("signature"))},
        {"an unknown line", Replaced(good, k5, k5 + "note hello\n")},
        {"larger than a manifest may be", good + std::string(kMaxManifestBytes, '\n')},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(ParseManifest(text, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadSignedManifest(text, PublicOf(Publisher())).refusal,
                  ManifestRefusal::Malformed);
    }
}

TEST(ReleaseManifest, TheWriterRefusesWhatTheReaderWouldRefuse) {
    const ReleaseKeyBytes key = Publisher().publicKey();
    EXPECT_EQ(FormatManifestBody({"1.0", key, {}}), "");
    EXPECT_EQ(FormatManifestBody({"1.0", key, {{"1/a", {}}, {"1/a", {}}}}), "");
    EXPECT_EQ(FormatManifestBody({"1.0", key, {{"../a", {}}}}), "");
    EXPECT_EQ(FormatManifestBody({"1 0", key, {{"1/a", {}}}}), "");
    EXPECT_NE(FormatManifestBody({"1.0", key, {{"1/a", {}}}}), "");
}

TEST(ReleaseKey, APemPublicKeyReadsAsTheRawKeyItHolds) {
    const std::optional<ReleaseKey> key = ReleaseKey::FromPem(Publisher().PublicPem());
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->usable());
    EXPECT_EQ(key->bytes(), Publisher().publicKey());
    const std::string rsa =
        "-----BEGIN PUBLIC KEY-----\n"
        "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAMnDyRjp4c7DJ6YmNBKDbDFbYXzjSnAR\n"
        "qBfh7kmJYNDiRMVWbXMsmzZ27bGmF9KxwjjL2LETVxNCqhwJfpUcSzECAwEAAQ==\n"
        "-----END PUBLIC KEY-----\n";
    EXPECT_FALSE(ReleaseKey::FromPem(rsa)) << "only Ed25519";
    EXPECT_FALSE(ReleaseKey::FromPem(Publisher().PrivatePem()));
    EXPECT_FALSE(ReleaseKey::FromPem(Publisher().PublicPem() + Stranger().PublicPem()))
        << "a second key would be ignored silently";
    EXPECT_FALSE(ReleaseKey::FromPem("garbage"));
    EXPECT_TRUE(ReleaseKey::FromPem(Publisher().PublicPem() + "\n\n"));
}

TEST(ReleaseKey, TheLocalProfileBuildsItsTestPublishersKeyIn) {
    const std::optional<ReleaseKey> built = LoadReleaseKey();
    const std::optional<ReleaseKey> file =
        ReleaseKey::FromPem(test::ReadFile(ENQX_LOCAL_PROFILE_DIR "/release.pub"));
    ASSERT_TRUE(built);
    ASSERT_TRUE(file);
    EXPECT_TRUE(built->usable());
    EXPECT_EQ(built->bytes(), file->bytes());
}

}  // namespace
}  // namespace enqx
