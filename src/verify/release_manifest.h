// The signed manifest of a release ("release.manifest", beside the check list in the version's
// folder): the size and SHA-256 of every file of the release, the check list among them, signed
// with the publisher's Ed25519 key. The check list stays as it is; the manifest only adds to it.
//
// Format: ASCII lines, each ending in LF (no CR, no empty line), fields separated by one space:
//   enqx-release-manifest 1
//   version V                       the release's version, as version.dat gives it
//   key HEX64                       the raw public key that signed it
//   file SIZE SHA256 FOLDER/NAME    one line a file, in ascending byte order of FOLDER/NAME
//   signature HEX128                Ed25519 signature of every byte before this line
// SIZE is decimal without leading zeros; hexadecimal is lower case. V, FOLDER and NAME hold only
// letters, digits, ".", "_" and "-", do not start with "." and are at most 200 characters; the
// check list's own line is "file ... V/checkdownloadlist.dat", every other file's folder is its
// server folder number. A manifest holds at least one file and at most kMaxManifestBytes bytes.
// Anything else is refused whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/release_key.h"
#include "verify/sha256.h"

namespace enqx {

inline constexpr const char* kManifestFileName = "release.manifest";
inline constexpr size_t kMaxManifestBytes = 4 << 20;

struct ManifestFile {
    std::string path;  // "FOLDER/NAME"
    FileDigest digest;
};

struct ReleaseManifest {
    std::string version;
    ReleaseKeyBytes key{};            // the key the manifest names
    std::vector<ManifestFile> files;  // ascending by path, no path twice

    // The file's line, or null when the manifest does not list it.
    const ManifestFile* Find(std::string_view path) const;
    // Whether the manifest lists `path` with exactly this size and SHA-256.
    bool Matches(std::string_view path, const FileDigest& digest) const;
};

// The text of `manifest` up to, not including, its signature line; the files are put in order.
// Empty when a version or path breaks the format, or no file or the same path twice is given.
std::string FormatManifestBody(ReleaseManifest manifest);
// The signature line that ends a manifest.
std::string FormatManifestSignature(const ReleaseSignature& signature);

// A manifest as read, before its signature is trusted.
struct ParsedManifest {
    ReleaseManifest manifest;
    std::string_view signedPart;                // the bytes the signature covers
    std::optional<ReleaseSignature> signature;  // nothing: the manifest ends before it
};

// Reads a manifest strictly. Nothing, with the line and the reason in `error`, when the text
// breaks the format in any way.
std::optional<ParsedManifest> ParseManifest(std::string_view text, std::string& error);

enum class ManifestRefusal {
    None,
    Missing,       // the mirror has none (or it could not be fetched)
    Malformed,     // not a manifest, too large, or the manifest of another version
    Unsigned,      // well-formed but without a signature
    OtherKey,      // signed by a key other than the publisher's
    BadSignature,  // names the publisher's key, but the signature does not verify
};

struct ManifestReading {
    std::optional<ReleaseManifest> manifest;  // only when the refusal is None
    ManifestRefusal refusal = ManifestRefusal::Malformed;
    std::string detail;
};

// The manifest of `text` when it is well-formed and signed by `key`.
ManifestReading ReadSignedManifest(std::string_view text, const ReleaseKey& key);

// A word for the refusal, for logs and the tool's output.
const char* ManifestRefusalText(ManifestRefusal refusal);

}  // namespace enqx
