// Verification of a downloaded file against the release: its check-list entry and, for a signed
// release, the size and SHA-256 the manifest gives it.
#pragma once

#include <string>
#include <string_view>

#include "verify/content_hash.h"
#include "verify/release_check_list.h"

namespace enqx {

enum class ReleaseFileVerdict {
    Good,
    Damaged,      // missing, unreadable, or not the check list's hash
    NotAsSigned,  // read whole, but not the size and SHA-256 the signed manifest gives it
};

// The manifest path of the release file `name`: "<folder>/<name>" of its first check-list entry;
// empty when the list has no such entry.
std::string ReleaseFilePath(const CheckList& list, std::string_view name);

// VerifyPackageFile (finishing an interrupted download's last step as it does) and, when the
// release carries a manifest, the file's size and SHA-256 against the manifest. A file the
// manifest does not vouch for is NotAsSigned whatever its check-list hash.
// With `notes` (may be null) holding the digests taken while this very file was written, the
// file is not read again.
ReleaseFileVerdict VerifyReleaseFile(const ReleaseCheckList& release, const std::u16string& name,
                                     const std::u16string& path,
                                     const ContentNotes* notes = nullptr);

// Whether the check list at `listPath` is the one `manifest` signs for `version`
// ("<version>/checkdownloadlist.dat").
bool IsSignedCheckList(const ReleaseManifest& manifest, const std::string& version,
                       const std::string& listPath);

// For files found on disk before their download: true when the release has no manifest, or when
// the file at `path` has the size and SHA-256 the manifest gives the release file `name`.
bool MatchesManifest(const ReleaseCheckList& release, std::string_view name,
                     const std::string& path);

}  // namespace enqx
