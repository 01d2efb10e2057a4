// A downloaded file against its release: the check list alone, or the check list and the signed
// manifest, which alone tells a same-hash forgery from the real file.
#include "verify/release_file.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/hash_forgery.h"
#include "support/temp_dir.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

using test::TempDir;
using test::WriteFile;

// Built once; the char cast wraps the growing int into byte values.
const std::string kReal = [] {
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i * 7 + i / 13);
    return bytes;
}();

// The check list holds one entry: k5.rpk in folder 7, with the content's size and check-list hash.
// When signed, the manifest lists it as "7/k5.rpk", folder then name, with its SHA-256 digest.
ReleaseCheckList ReleaseOf(const std::string& content, bool signedRelease) {
    TempDir dir;
    WriteFile(dir / "f", content);
    ReleaseCheckList release;
    release.CheckList = {
        {"", "k5.rpk", "r", static_cast<int64_t>(content.size()), ComputeFileHash(dir / "f"), 7}};
    if (signedRelease) {
        auto manifest = std::make_shared<ReleaseManifest>();
        manifest->files = {{"7/k5.rpk", *ComputeFileDigest(dir / "f")}};
        release.Manifest = manifest;
    }
    return release;
}

// The forgery shares kReal's check-list hash, so without a manifest it is Good; only the signed
// digest catches it. "other" changes byte 100, which the check-list hash also notices. With no
// file but "<path>.rj!", the partial file's bytes are judged, and with neither the result is
// Damaged.
TEST(ReleaseFile, ASameHashForgeryPassesTheCheckListButNotTheSignedManifest) {
    const std::string forged = test::SameHashForgery(kReal);
    ASSERT_NE(forged, kReal);
    const std::string other = std::string(kReal).replace(100, 1, "!");
    struct Case {
        const char* name;
        bool signedRelease;
        const char* file;     // "real", "forged", "other" or null
        const char* partial;  // the same for "<path>.rj!"
        ReleaseFileVerdict verdict;
    };
    const Case cases[] = {
        {"unsigned, real", false, "real", nullptr, ReleaseFileVerdict::Good},
        {"unsigned, forgery", false, "forged", nullptr, ReleaseFileVerdict::Good},
        {"unsigned, other bytes", false, "other", nullptr, ReleaseFileVerdict::Damaged},
        {"signed, real", true, "real", nullptr, ReleaseFileVerdict::Good},
        {"signed, forgery", true, "forged", nullptr, ReleaseFileVerdict::NotAsSigned},
        {"signed, other bytes", true, "other", nullptr, ReleaseFileVerdict::NotAsSigned},
        {"signed, complete partial file", true, nullptr, "real", ReleaseFileVerdict::Good},
        {"signed, forged partial file", true, nullptr, "forged", ReleaseFileVerdict::NotAsSigned},
        {"signed, nothing downloaded", true, nullptr, nullptr, ReleaseFileVerdict::Damaged},
    };
    const auto bytes = [&](const char* which) {
        const std::string w = which;
        return w == "real" ? kReal : w == "forged" ? forged : other;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseCheckList release = ReleaseOf(kReal, c.signedRelease);
        TempDir dir;
        const std::string path = dir / "k5.rpk";
        if (c.file)
            WriteFile(path, bytes(c.file));
        if (c.partial)
            WriteFile(path + ".rj!", bytes(c.partial));
        EXPECT_EQ(VerifyReleaseFile(release, u"k5.rpk", Utf8ToUtf16(path)), c.verdict);
        // MatchesManifest holds for any file when there is no manifest, and otherwise exactly when
        // the verdict is Good.
        if (c.file || c.partial) {
            EXPECT_EQ(MatchesManifest(release, "k5.rpk", path),
                      !c.signedRelease || c.verdict == ReleaseFileVerdict::Good);
        }
    }
}

TEST(ReleaseFile, AFileTheManifestDoesNotListIsNotSigned) {
    ReleaseCheckList release = ReleaseOf(kReal, true);
    // Folder 8 makes the manifest path "8/k5.rpk", which the manifest lacks, so even the real
    // bytes are NotAsSigned.
    release.CheckList[0].Folder = 8;  // the manifest signs 7/k5.rpk only
    TempDir dir;
    WriteFile(dir / "k5.rpk", kReal);
    EXPECT_EQ(VerifyReleaseFile(release, u"k5.rpk", Utf8ToUtf16(dir / "k5.rpk")),
              ReleaseFileVerdict::NotAsSigned);
    EXPECT_FALSE(MatchesManifest(release, "k5.rpk", dir / "k5.rpk"));
    EXPECT_EQ(ReleaseFilePath(release.CheckList, "k5.rpk"), "8/k5.rpk");
    // A name absent from the check list has no release path.
    EXPECT_EQ(ReleaseFilePath(release.CheckList, "data.rpk"), "");
}

// The digests taken while a file was written stand for the file: a note of other bytes than the
// file holds shows that the file is not read again, and without a SHA-256 in the note it is.
TEST(ReleaseFile, TheDigestsTakenWhileAFileWasWrittenAreNotTakenAgain) {
    // The note records the forgery's digests while the disk holds kReal. With a SHA-256 in the
    // note, the verifier takes the note at its word and answers NotAsSigned. Without one, or with
    // no notes passed, it reads the file and finds it Good.
    const std::string forged = test::SameHashForgery(kReal);
    const ReleaseCheckList release = ReleaseOf(kReal, true);
    for (const bool withSha256 : {true, false}) {
        SCOPED_TRACE(withSha256 ? "with SHA-256" : "check-list hash only");
        TempDir dir;
        const std::string path = dir / "k5.rpk";
        WriteFile(path, kReal);
        const auto notes = std::make_shared<ContentNotes>();
        const std::unique_ptr<ContentSink> sink =
            NoteContentDigests(notes, withSha256)(path, forged.size());
        sink->Update(reinterpret_cast<const uint8_t*>(forged.data()), forged.size());
        // Complete files the digests under path. The file on disk is not changed afterwards, so
        // Recall still finds the note.
        sink->Complete(path);
        ASSERT_TRUE(notes->Recall(path));
        EXPECT_EQ(notes->Recall(path)->signedDigest.has_value(), withSha256);
        EXPECT_EQ(VerifyReleaseFile(release, u"k5.rpk", Utf8ToUtf16(path), notes.get()),
                  withSha256 ? ReleaseFileVerdict::NotAsSigned : ReleaseFileVerdict::Good);
        EXPECT_EQ(VerifyReleaseFile(release, u"k5.rpk", Utf8ToUtf16(path)),
                  ReleaseFileVerdict::Good);
    }
}

}  // namespace
}  // namespace enqx
