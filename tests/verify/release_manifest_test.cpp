// The signed manifest: what it accepts, everything it refuses, and whose signature counts.
#include "verify/release_manifest.h"

#include <gtest/gtest.h>

#include "signing_key.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using release::SigningKey;

// A failed generation is reported with its error text and returns null.
std::unique_ptr<SigningKey> NewKey() {
    std::string error;
    std::unique_ptr<SigningKey> key = SigningKey::Generate(error);
    EXPECT_TRUE(key) << error;
    return key;
}

// Generated once on first use and kept for the process; Publisher and Stranger are two separate
// keys.
const SigningKey& Publisher() {
    static const std::unique_ptr<SigningKey> key = NewKey();
    return *key;
}

const SigningKey& Stranger() {
    static const std::unique_ptr<SigningKey> key = NewKey();
    return *key;
}

// The raw public key in the form the reader expects.
ReleaseKey PublicOf(const SigningKey& key) {
    return ReleaseKey::FromBytes(key.publicKey());
}

FileDigest DigestOf(const std::string& text) {
    Sha256 sha;
    sha.Update(text.data(), text.size());
    return {text.size(), sha.Finish()};
}

// A first-format body naming key as its signer, with three files given out of order; the reader
// returns them sorted by path. Sizes are the text lengths: k5 is 2, list is 4 and package is 7.
std::string Body(const SigningKey& key) {
    return FormatManifestBody({"1.0.3",
                               key.publicKey(),
                               {{"7/k5.rpk", DigestOf("k5")},
                                {"1.0.3/checkdownloadlist.dat", DigestOf("list")},
                                {"7/enqx.7z", DigestOf("package")}}});
}

// The signature line covers exactly the body bytes and is appended after them.
std::string Signed(const std::string& body, const SigningKey& key) {
    return body + FormatManifestSignature(*key.Sign(body));
}

// Only the first occurrence is replaced. A missing pattern fails the test and leaves the text
// unchanged.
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
    // Matches needs path, size and digest all to agree: a changed byte, a size one larger or
    // another folder each fail.
    EXPECT_TRUE(manifest.Matches("7/enqx.7z", DigestOf("package")));
    EXPECT_FALSE(manifest.Matches("7/enqx.7z", DigestOf("packagE")));
    EXPECT_FALSE(
        manifest.Matches("7/enqx.7z", {DigestOf("package").size + 1, DigestOf("package").sha256}));
    EXPECT_FALSE(manifest.Matches("8/enqx.7z", DigestOf("package")));
    EXPECT_EQ(manifest.Find("7/data.rpk"), nullptr);
}

// A body naming the stranger is OtherKey even though its signature fits that key, so the named key
// is compared before the signature counts. A body naming the publisher but signed by the stranger
// is BadSignature, and so is any signed byte changed afterwards. An unusable expected key refuses
// even the good text. No refusal yields a manifest.
TEST(ReleaseManifest, OnlyThePublishersIntactSignatureCounts) {
    const std::string body = Body(Publisher());
    const std::string good = Signed(body, Publisher());
    // The first hex character is flipped between 'a' and 'b', which keeps it valid lower-case hex,
    // so only the signature can fail.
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

// Each case breaks the format. ReadSignedManifest answers Malformed even where the edit also voids
// the signature, so the format is judged first. Lines end in one LF, and single spaces separate
// fields. Digests are lower-case hex of full length, and sizes are plain decimals within 63 bits.
// A path is a folder and one name that neither starts with a dot nor holds a space. Files are
// sorted and unique, and nothing may follow the signature.
TEST(ReleaseManifest, AnythingOffTheFormatIsRefusedWhole) {
    const std::string good = Signed(Body(Publisher()), Publisher());
    // The lines exactly as the writer puts them: file, size, digest, path.
    const std::string k5 = "file 2 " + HexText(DigestOf("k5").sha256) + " 7/k5.rpk\n";
    const std::string list =
        "file 4 " + HexText(DigestOf("list").sha256) + " 1.0.3/checkdownloadlist.dat\n";
    std::string upper = HexText(DigestOf("k5").sha256);
    // Subtracting 32 turns a to f into A to F.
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

// The writer returns an empty body for no files, a repeated path, a climbing path or a version
// holding a space; one valid file is enough.
TEST(ReleaseManifest, TheWriterRefusesWhatTheReaderWouldRefuse) {
    const ReleaseKeyBytes key = Publisher().publicKey();
    EXPECT_EQ(FormatManifestBody({"1.0", key, {}}), "");
    EXPECT_EQ(FormatManifestBody({"1.0", key, {{"1/a", {}}, {"1/a", {}}}}), "");
    EXPECT_EQ(FormatManifestBody({"1.0", key, {{"../a", {}}}}), "");
    EXPECT_EQ(FormatManifestBody({"1 0", key, {{"1/a", {}}}}), "");
    EXPECT_NE(FormatManifestBody({"1.0", key, {{"1/a", {}}}}), "");
}

// The second format: a package "7/enqx.7z" of 1,000 bytes in two blocks and its end header.
ReleaseManifest SecondManifest(const SigningKey& key) {
    // The first 32 bytes of the package precede block 0. Block 0 covers 32 to 431 (400 bytes) and
    // block 1 covers 432 to 731 (300 bytes). The end header covers 732 to 999, and 732 + 268 =
    // 1000 ends exactly at the file size.
    ReleaseManifest manifest{"1.0.3",
                             key.publicKey(),
                             {{"7/k5.rpk", DigestOf("k5")},
                              {"1.0.3/checkdownloadlist.dat", DigestOf("list")},
                              {"7/enqx.7z", {1000, DigestOf("package").sha256}}}};
    // The second format adds the release number and the package parts, which the writer emits only
    // for that format.
    manifest.format = 2;
    manifest.release = 42;
    manifest.package = PackageParts{
        DigestOf("start").sha256,
        {{32, 400, DigestOf("block 0").sha256}, {432, 300, DigestOf("block 1").sha256}},
        {732, 268, DigestOf("end").sha256}};
    return manifest;
}

// Header lines come in a fixed order: format, version, release, key. Block lines read index,
// offset, size and digest, and the end header closes the body. PackageFile finds the file entry
// the parts describe. Writing the same data as format 1 drops release and parts, and it reads back
// without them.
TEST(ReleaseManifest2, ASecondManifestReadsBackWithItsReleaseAndThePackagesParts) {
    const std::string body = FormatManifestBody(SecondManifest(Publisher()));
    ASSERT_TRUE(body.starts_with("enqx-release-manifest 2\nversion 1.0.3\nrelease 42\nkey "))
        << body;
    EXPECT_NE(body.find("\nblock 1 432 300 " + HexText(DigestOf("block 1").sha256) + "\n"),
              std::string::npos);
    EXPECT_TRUE(body.ends_with("endheader 732 268 " + HexText(DigestOf("end").sha256) + "\n"));
    const ManifestReading reading =
        ReadSignedManifest(Signed(body, Publisher()), PublicOf(Publisher()));
    ASSERT_EQ(reading.refusal, ManifestRefusal::None) << reading.detail;
    EXPECT_EQ(reading.manifest->format, 2);
    EXPECT_EQ(reading.manifest->release, 42u);
    EXPECT_EQ(reading.manifest->package, SecondManifest(Publisher()).package);
    EXPECT_EQ(reading.manifest->PackageFile()->path, "7/enqx.7z");
    // The same files signed in the first format read as that format, without release or parts.
    ReleaseManifest first = SecondManifest(Publisher());
    first.format = 1;
    const ManifestReading firstReading =
        ReadSignedManifest(Signed(FormatManifestBody(first), Publisher()), PublicOf(Publisher()));
    ASSERT_EQ(firstReading.refusal, ManifestRefusal::None) << firstReading.detail;
    EXPECT_EQ(firstReading.manifest->format, 1);
    EXPECT_FALSE(firstReading.manifest->package);
    EXPECT_EQ(FormatManifestBody(first).find("\nrelease "), std::string::npos);
    EXPECT_EQ(FormatManifestBody(first).find("\nblock "), std::string::npos);
}

// Every size and offset is checked against the package: the parts must cover it exactly.
TEST(ReleaseManifest2, PartsThatDoNotCoverThePackageExactlyAreRefusedWhole) {
    const std::string good = Signed(FormatManifestBody(SecondManifest(Publisher())), Publisher());
    const std::string block0 = "block 0 32 400 " + HexText(DigestOf("block 0").sha256) + "\n";
    const std::string block1 = "block 1 432 300 " + HexText(DigestOf("block 1").sha256) + "\n";
    const std::string end = "endheader 732 268 " + HexText(DigestOf("end").sha256) + "\n";
    const std::string start = "startheader " + HexText(DigestOf("start").sha256) + "\n";
    const std::string package = "file 1000 " + HexText(DigestOf("package").sha256) + " 7/enqx.7z\n";
    const std::string k5 = "file 2 " + HexText(DigestOf("k5").sha256) + " 7/k5.rpk\n";
    const std::pair<const char*, std::string> cases[] = {
        {"no release line", Replaced(good, "release 42\n", "")},
        {"a release with a leading zero", Replaced(good, "release 42", "release 042")},
        {"a release beyond 63 bits", Replaced(good, "release 42", "release 9223372036854775808")},
        {"a release line in the first format",
         Replaced(good, "enqx-release-manifest 2", "enqx-release-manifest 1")},
        {"the first block after the signature header",
         Replaced(good, "block 0 32 ", "block 0 33 ")},
        {"a gap between blocks", Replaced(good, "block 1 432 ", "block 1 433 ")},
        {"overlapping blocks", Replaced(good, "block 1 432 ", "block 1 431 ")},
        {"an empty block", Replaced(good, "block 0 32 400 ", "block 0 32 0 ")},
        {"blocks out of order", Replaced(good, block0 + block1, block1 + block0)},
        {"an index that skips", Replaced(good, "block 1 ", "block 2 ")},
        {"an end header short of the package's end", Replaced(good, "732 268", "732 267")},
        {"an end header past the package's end", Replaced(good, "732 268", "732 269")},
        {"a block past the package's end",
         Replaced(Replaced(good, "block 1 432 300 ", "block 1 432 18446744073709551000 "), end,
                  "")},
        {"no end header", Replaced(good, end, "")},
        {"no parts",
         Replaced(Replaced(Replaced(Replaced(good, end, ""), block1, ""), block0, ""), start, "")},
        {"no start header", Replaced(good, start, "")},
        {"a file after the parts", Replaced(good, end, end + "file 1 00 7/zz\n")},
        {"a block after the end header", Replaced(good, end, end + block1)},
        {"no package among the files", Replaced(good, package, "")},
        {"two packages", Replaced(good, k5, k5 + Replaced(package, "7/", "8/"))},
        {"a package shorter than its signature header",
         Replaced(Replaced(good, "file 1000 ", "file 31 "), block0 + block1 + end, "")},
        {"an upper-case block digest",
         Replaced(good, HexText(DigestOf("block 0").sha256), std::string(64, 'A'))},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(ParseManifest(text, error));
        EXPECT_FALSE(error.empty());
    }
}

// The writer applies the same cover rule: an end header one byte short, missing parts or no
// package file each give an empty body.
TEST(ReleaseManifest2, TheWriterRefusesPartsThatDoNotCoverThePackage) {
    ReleaseManifest manifest = SecondManifest(Publisher());
    EXPECT_NE(FormatManifestBody(manifest), "");
    manifest.package->endHeader.size = 267;
    EXPECT_EQ(FormatManifestBody(manifest), "");
    manifest = SecondManifest(Publisher());
    manifest.package.reset();
    EXPECT_EQ(FormatManifestBody(manifest), "");
    manifest = SecondManifest(Publisher());
    manifest.files.pop_back();  // the package
    EXPECT_EQ(FormatManifestBody(manifest), "");
}

// The PEM of the generated key yields the same raw bytes. An RSA key, a private key, two keys in a
// row and non-PEM text are refused; blank lines after the key are not.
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

// The key compiled into the build must equal the release.pub kept in the local profile folder.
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
