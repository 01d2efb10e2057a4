#include "verify/release_file.h"

#include "platform/text.h"
#include "verify/verify_package.h"

namespace enqx {

std::string ReleaseFilePath(const CheckList& list, std::string_view name) {
    for (const CheckListEntry& entry : list) {
        if (entry.Name == name)
            return std::to_string(entry.Folder) + "/" + entry.Name;
    }
    return {};
}

namespace {

// The size and SHA-256 noted while the file was written, or else read from it now.
std::optional<FileDigest> SignedDigestOf(const std::string& path, const ContentNotes* notes) {
    if (notes) {
        const std::optional<ContentDigests> noted = notes->Recall(path);
        if (noted && noted->signedDigest)
            return noted->signedDigest;
    }
    return ComputeFileDigest(path);
}

}  // namespace

ReleaseFileVerdict VerifyReleaseFile(const ReleaseCheckList& release, const std::u16string& name,
                                     const std::u16string& path, const ContentNotes* notes) {
    const bool listed = VerifyPackageFile(release.CheckList, name, path, notes);
    if (!release.Manifest)
        return listed ? ReleaseFileVerdict::Good : ReleaseFileVerdict::Damaged;
    // A file that cannot be read whole is damaged (a download or disk matter), not a mirror's
    // forgery, and is retried as any damaged file is.
    const std::optional<FileDigest> digest = SignedDigestOf(Utf16ToUtf8(path), notes);
    if (!digest)
        return ReleaseFileVerdict::Damaged;
    if (!release.Manifest->Matches(ReleaseFilePath(release.CheckList, Utf16ToUtf8(name)), *digest))
        return ReleaseFileVerdict::NotAsSigned;
    return listed ? ReleaseFileVerdict::Good : ReleaseFileVerdict::Damaged;
}

bool IsSignedCheckList(const ReleaseManifest& manifest, const std::string& version,
                       const std::string& listPath) {
    const std::optional<FileDigest> digest = ComputeFileDigest(listPath);
    return digest && manifest.Matches(version + "/" + kCheckListFileName, *digest);
}

bool MatchesManifest(const ReleaseCheckList& release, std::string_view name,
                     const std::string& path) {
    if (!release.Manifest)
        return true;
    const std::optional<FileDigest> digest = ComputeFileDigest(path);
    return digest && release.Manifest->Matches(ReleaseFilePath(release.CheckList, name), *digest);
}

}  // namespace enqx
