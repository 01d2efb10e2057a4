// The signed manifests of a release, beside the check list in the version's folder: the size and
// SHA-256 of every file of the release, the check list among them, signed with the publisher's
// Ed25519 key. The check list stays as it is; a manifest only adds to it.
//
// Format 1 ("release.manifest"): ASCII lines, each ending in LF (no CR, no empty line), fields
// separated by one space:
//   enqx-release-manifest 1
//   version V                       the release's version, as version.dat gives it
//   key HEX64                       the raw public key that signed it
//   file SIZE SHA256 FOLDER/NAME    one line a file, in ascending byte order of FOLDER/NAME
//   signature HEX128                Ed25519 signature of every byte before this line
// SIZE is decimal without leading zeros; hexadecimal is lower case. V, FOLDER and NAME hold only
// letters, digits, ".", "_" and "-", do not start with "." and are at most 200 characters; the
// check list's own line is "file ... V/checkdownloadlist.dat", every other file's folder is its
// server folder number. A manifest holds at least one file and at most kMaxManifestBytes bytes.
// Anything else is refused whole. Installers that read format 1 refuse any other line, so format
// 1 never changes.
//
// Format 2 ("release.manifest2", beside the first) holds the same and, under the same signature,
// the release's number and the parts of its package, so that a package is checked part by part as
// it arrives and an older release cannot pass for the current one:
//   enqx-release-manifest 2
//   version V
//   release N                       the monotonic release number, decimal
//   key HEX64
//   file SIZE SHA256 FOLDER/NAME    as in format 1; exactly one NAME is "enqx.7z", the package
//   startheader SHA256              the package's first 32 bytes (its signature header)
//   block INDEX OFFSET SIZE SHA256  the packed bytes of each solid block, INDEX 0, 1, ...
//   endheader OFFSET SIZE SHA256    the rest of the package: its end header (packed or not)
//   signature HEX128
// The parts follow each other without a gap: block 0 starts at byte 32, each block where the one
// before it ends, the end header where the last block ends (or at 32), and the end header ends
// where the package does. Every SIZE is at least 1; at most kMaxManifestBlocks blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/release_key.h"
#include "verify/sha256.h"

namespace enqx {

inline constexpr const char* kManifestFileName = "release.manifest";
inline constexpr const char* kManifest2FileName = "release.manifest2";
inline constexpr size_t kMaxManifestBytes = 4 << 20;
inline constexpr size_t kMaxManifestBlocks = 1 << 16;
// The package's name, whose parts format 2 signs.
inline constexpr const char* kManifestPackageName = "enqx.7z";
// The package's signature header: its first bytes, which say where the end header lies.
inline constexpr uint64_t kPackageStartHeaderBytes = 32;

struct ManifestFile {
    std::string path;  // "FOLDER/NAME"
    FileDigest digest;
};

// Bytes [offset, offset + size) of the package and their SHA-256.
struct PackageSpan {
    uint64_t offset = 0;
    uint64_t size = 0;
    Sha256Digest sha256{};
    bool operator==(const PackageSpan&) const = default;
};

// The package's parts as format 2 signs them; together they are the whole package.
struct PackageParts {
    Sha256Digest startHeader{};       // bytes [0, kPackageStartHeaderBytes)
    std::vector<PackageSpan> blocks;  // in the order of their offsets
    PackageSpan endHeader;            // up to the package's end
    bool operator==(const PackageParts&) const = default;
};

struct ReleaseManifest {
    std::string version;
    ReleaseKeyBytes key{};            // the key the manifest names
    std::vector<ManifestFile> files;  // ascending by path, no path twice
    // Format 2 only: the release number and the package's parts (format 1: 0 and nothing).
    int format = 1;
    uint64_t release = 0;
    std::optional<PackageParts> package{};

    // The file's line, or null when the manifest does not list it.
    const ManifestFile* Find(std::string_view path) const;
    // Whether the manifest lists `path` with exactly this size and SHA-256.
    bool Matches(std::string_view path, const FileDigest& digest) const;
    // The line of the file named kManifestPackageName, or null when there is none.
    const ManifestFile* PackageFile() const;
};

// The text of `manifest` up to, not including, its signature line, in its format; the files are
// put in order. Empty when a version or path breaks the format, no file or the same path twice is
// given, or (format 2) the package's parts do not cover exactly the one package listed.
std::string FormatManifestBody(ReleaseManifest manifest);
// The signature line that ends a manifest.
std::string FormatManifestSignature(const ReleaseSignature& signature);

// A manifest as read, before its signature is trusted.
struct ParsedManifest {
    ReleaseManifest manifest;
    std::string_view signedPart;                // the bytes the signature covers
    std::optional<ReleaseSignature> signature;  // nothing: the manifest ends before it
};

// Reads a manifest of either format strictly (the caller checks the format it expects). Nothing,
// with the line and the reason in `error`, when the text breaks the format in any way.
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
