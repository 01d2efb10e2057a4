// enqx-release verify TREE [--key PUB]: checks a mirror tree against its own check list and, when
// it is signed, against its signed manifest.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "command.h"
#include "manifest_writer.h"
#include "package_clash.h"
#include "release_layout.h"
#include "release_tree.h"
#include "signing_key.h"
#include "verify/check_list.h"
#include "verify/file_hash.h"
#include "verify/release_manifest.h"

namespace enqx::release {
namespace fs = std::filesystem;

namespace {

// Checks one file of the tree: its check-list size and hash when `entry` is given, the signed
// size and SHA-256 when `signedFile` is. Prints its line and returns whether it matches.
bool CheckFile(const std::string& tree, const std::string& where, const CheckListEntry* entry,
               const ManifestFile* signedFile) {
    // where is relative to the tree, for example 3/data.rpk or the version folder's check list,
    // and it is the name printed on each status line.
    const std::string path = tree + "/" + where;
    std::error_code ec;
    // A path that is absent, is not a regular file, or whose status cannot be read is reported as
    // missing before any size or hash is tried.
    if (!fs::is_regular_file(path, ec)) {
        std::printf("missing  %s\n", where.c_str());
        return false;
    }
    // The size is compared only when a check-list entry is given, and an error reading it counts
    // as a mismatch too. Comparing size first avoids hashing a file that is already known to be
    // wrong.
    const auto size = fs::file_size(path, ec);
    if (entry && (ec || static_cast<int64_t>(size) != entry->Size)) {
        std::printf("size     %s: %llu bytes, listed %lld\n", where.c_str(),
                    static_cast<unsigned long long>(size), static_cast<long long>(entry->Size));
        return false;
    }
    if (entry) {
        const auto hash = TryComputeFileHash(path);
        if (!hash || *hash != entry->Hash) {
            // value_or(0) prints 00000000 when the file could not be read for hashing.
            std::printf("hash     %s: %08X, listed %08X\n", where.c_str(), hash.value_or(0),
                        entry->Hash);
            return false;
        }
    }
    // The signed size and SHA-256 are checked last, so they are only reached once the check-list
    // comparison, if any, has passed.
    if (signedFile) {
        const std::optional<FileDigest> digest = ComputeFileDigest(path);
        if (!digest || !(*digest == signedFile->digest)) {
            std::printf("sha256   %s: not the size and SHA-256 the manifest signs\n",
                        where.c_str());
            return false;
        }
    }
    // The line says "signed" when the manifest's digest was checked and "ok" when only the check
    // list was. The padding aligns the names with the other status words.
    std::printf("%s %s\n", signedFile ? "signed  " : "ok      ", where.c_str());
    return true;
}

struct VerifyOptions {
    std::string tree;
    // Set from --key when given. When it is non-empty, RunVerify reads it as a public key and a
    // missing first manifest becomes a problem.
    std::string keyFile;  // empty: the manifest is checked against the key it names
};

// Returns an empty string on success, otherwise the text of the usage error. --key takes the next
// argument whatever it is, a later --key replaces an earlier one, any other argument starting with
// -- is refused, and exactly one plain argument must remain.
std::string ParseVerifyOptions(const std::vector<std::string>& arguments, VerifyOptions& options) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--key") {
            if (i + 1 == arguments.size())
                return "--key needs a public key file";
            options.keyFile = arguments[++i];
        } else if (arguments[i].starts_with("--")) {
            return "unknown option " + arguments[i];
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 1)
        return "expected exactly one TREE";
    options.tree = positional[0];
    return {};
}

// The tree's manifest of `format` (1: release.manifest, 2: release.manifest2), checked against
// `key` (or the key it names); nothing when there is none. Problems go to `problems`.
std::optional<ReleaseManifest> ReadManifest(const std::string& tree, const std::string& version,
                                            int format, const std::optional<ReleaseKey>& key,
                                            std::vector<std::string>& problems) {
    // ReadTreeManifest fails only when the manifest cannot be read; an absent manifest leaves text
    // empty instead.
    std::optional<std::string> text;
    std::string error;
    const std::string name = format == 1 ? kManifestFileName : kManifest2FileName;
    if (!ReadTreeManifest(tree, version, name, text, error)) {
        problems.push_back(error);
        return std::nullopt;
    }
    const std::string where = version + "/" + name;
    // An absent first manifest is a problem only with --key, which requires a signed release.
    // Without a key it is reported as unsigned. An absent second manifest is silent here because
    // RunVerify reports it against the first.
    if (!text) {
        if (key && format == 1)
            problems.push_back(where + " is missing: the release is not signed");
        else if (format == 1)
            std::printf("unsigned: no %s\n", where.c_str());
        return std::nullopt;
    }
    // Parsing before the signature check yields the key the manifest names, which is used when no
    // --key was given.
    std::optional<ParsedManifest> parsed = ParseManifest(*text, error);
    if (!parsed) {
        problems.push_back(where + ": " + error);
        return std::nullopt;
    }
    // With --key, the signature must verify against the publisher's key. Otherwise it is checked
    // against the manifest's own key, which shows only that the tree matches what that key signed.
    const ManifestReading reading =
        ReadSignedManifest(*text, key.value_or(ReleaseKey::FromBytes(parsed->manifest.key)));
    if (!reading.manifest) {
        problems.push_back(where + ": " + ManifestRefusalText(reading.refusal) +
                           (reading.detail.empty() ? "" : " (" + reading.detail + ")"));
        return std::nullopt;
    }
    // A valid signature alone is not enough. The manifest must name this tree's version and the
    // format expected under this file name, so a manifest from another release, or one moved
    // between the two names, is refused.
    if (reading.manifest->version != version || reading.manifest->format != format) {
        problems.push_back(where + " is the manifest of version " + reading.manifest->version +
                           " in format " + std::to_string(reading.manifest->format));
        return std::nullopt;
    }
    // The signing key is printed once, for the first manifest. The second's key is compared with
    // the first's in CheckSecondManifest.
    if (format == 1)
        std::printf(
            "signed by key %s%s\n", HexText(reading.manifest->key).c_str(),
            key ? "" : " (the key the manifest names; give --key to check the publisher's)");
    return reading.manifest;
}

// The second manifest beside the first: the same files under the same key, and the package's
// parts as the package in the tree has them.
void CheckSecondManifest(const std::string& tree, const std::string& version,
                         const ReleaseManifest& first, const ReleaseManifest& second,
                         std::vector<std::string>& problems) {
    const std::string where = version + "/" + kManifest2FileName;
    // Both manifests must name the same key and list the same files in the same order, each with
    // the same path, size and SHA-256. One extra, missing or reordered file is enough to refuse
    // the second.
    if (second.key != first.key ||
        !std::equal(first.files.begin(), first.files.end(), second.files.begin(),
                    second.files.end(), [](const ManifestFile& a, const ManifestFile& b) {
                        return a.path == b.path && a.digest == b.digest;
                    })) {
        problems.push_back(where + " does not sign what " + kManifestFileName + " signs");
        return;
    }
    // With no single package in the second manifest, parts stays empty and the check below fails.
    const ManifestFile* package = second.PackageFile();
    std::string error;
    const std::optional<PackageParts> parts =
        package ? ReadPackageParts(tree + "/" + package->path, error) : std::nullopt;
    // The package in the tree is split into blocks again and must give exactly the parts the
    // second manifest signs. Any reading error is appended to the problem.
    if (!parts || !second.package || !(*parts == *second.package)) {
        problems.push_back(where + ": the package's blocks are not the ones it signs" +
                           (error.empty() ? "" : " (" + error + ")"));
        return;
    }
    std::printf("release %llu: %zu blocks of %s and its headers signed\n",
                static_cast<unsigned long long>(second.release), second.package->blocks.size(),
                package->path.c_str());
}

// Problems are collected rather than returned at the first one, so a single run prints every
// file's line and every problem before failing.
int RunVerify(const std::vector<std::string>& arguments) {
    VerifyOptions options;
    if (const std::string problem = ParseVerifyOptions(arguments, options); !problem.empty())
        return UsageError(kVerifyCommand, problem);
    const std::string& tree = options.tree;
    std::optional<ReleaseKey> key;
    std::string error;
    // The public key file is read only when --key was given. A key that cannot be read stops the
    // command before the tree is looked at.
    if (!options.keyFile.empty() && !(key = ReadPublicKeyFile(options.keyFile, error))) {
        Complain(error);
        return kExitFailed;
    }
    const std::string version = ReadTreeVersion(tree);
    if (version.empty()) {
        Complain(tree + "/" + kVersionFileName + " holds no usable version");
        return kExitFailed;
    }
    const std::string listPath = tree + "/" + version + "/" + kCheckListFileName;
    CheckList list;
    if (!ParseCheckListFile(listPath, list)) {
        ComplainUnreadable(listPath);
        return kExitFailed;
    }
    std::vector<std::string> problems;
    // The first manifest is read before the second, so its signed-by or unsigned line comes first
    // in the output.
    const std::optional<ReleaseManifest> manifest = ReadManifest(tree, version, 1, key, problems);
    const std::optional<ReleaseManifest> second = ReadManifest(tree, version, 2, key, problems);
    // A second manifest without a first is a problem, both together are cross-checked, and a first
    // alone only prints a note, since it is still a complete signature.
    if (second && !manifest)
        problems.push_back(version + "/" + kManifest2FileName + " without " + kManifestFileName +
                           ": installers that read only the first refuse the release");
    else if (second)
        CheckSecondManifest(tree, version, *manifest, *second, problems);
    else if (manifest)
        std::printf("no %s/%s: installers check no blocks and no release number\n", version.c_str(),
                    kManifest2FileName);
    // Counts mismatched files, including the check list itself when the tree is signed.
    size_t bad = 0;
    if (manifest) {
        const std::string listWhere = version + "/" + kCheckListFileName;
        // The check list is signed under the same version-relative path that sign uses. If it is
        // missing from the manifest, that is a problem and the list is not compared.
        const ManifestFile* signedList = manifest->Find(listWhere);
        if (!signedList)
            problems.push_back("the manifest does not sign the check list");
        else
            bad += CheckFile(tree, listWhere, nullptr, signedList) ? 0 : 1;
    }
    for (const CheckListEntry& entry : list) {
        const std::string where = std::to_string(entry.Folder) + "/" + entry.Name;
        const ManifestFile* signedFile = manifest ? manifest->Find(where) : nullptr;
        // In a signed tree, a listed file the manifest does not sign is counted as bad without
        // comparing it further.
        if (manifest && !signedFile) {
            std::printf("unsigned %s\n", where.c_str());
            ++bad;
            continue;
        }
        bad += CheckFile(tree, where, &entry, signedFile) ? 0 : 1;
    }
    // A list with fewer than three entries is reported even when every listed file matches.
    if (list.size() < 3)
        problems.push_back("the installer refuses a check list of fewer than three entries");
    // Each of the package and the two verified data files must appear by name in the check list,
    // in any folder.
    for (const char* name : {kPackageName, kVerifiedDataFiles[0], kVerifiedDataFiles[1]}) {
        if (std::none_of(list.begin(), list.end(),
                         [name](const CheckListEntry& e) { return e.Name == name; }))
            problems.push_back(std::string("the check list has no ") + name);
    }
    std::string clash;
    if (!CheckPackageAgainstDataFiles(tree, list, clash))
        problems.push_back(clash);
    // The total counts the list's entries plus the check list when the tree is signed. For
    // example, 12 entries in a signed tree with one bad file give "1 of 13 files do not match".
    if (bad > 0)
        problems.push_back(std::to_string(bad) + " of " +
                           std::to_string(list.size() + (manifest ? 1 : 0)) +
                           " files do not match");
    for (const std::string& problem : problems)
        Complain(problem);
    // Any collected problem, including one from reading the manifests, fails the run after all of
    // them have been printed.
    if (!problems.empty())
        return kExitFailed;
    std::printf("version %s: all %zu files match%s\n", version.c_str(), list.size(),
                manifest ? ", signed" : "");
    return kExitOk;
}

}  // namespace

const Command kVerifyCommand = {
    "verify",
    "TREE [--key PUB]",
    "      Check a mirror tree as the installer will: read the version from version.dat, the\n"
    "      check list from V/checkdownloadlist.dat, and compare each listed file N/name with\n"
    "      its size and hash. A signed tree (V/release.manifest) must also have a valid\n"
    "      signature, sign the check list and every listed file, and each must have the\n"
    "      signed size and SHA-256; its V/release.manifest2, when there, must be signed by\n"
    "      the same key, sign the same files and give each block of enqx.7z and its headers\n"
    "      their SHA-256 as the package in the tree has them. --key PUB (a public key file, see "
    "keygen) checks the\n"
    "      signature against the publisher's key and requires the manifest; without it the\n"
    "      signature is checked against the key the manifest names, which proves only that\n"
    "      the tree is intact. Prints one line per file (ok, signed, missing, size, hash,\n"
    "      sha256, unsigned). Exit status 0 only when every file matches, the list holds\n"
    "      enqx.7z, k5.rpk and data.rpk, and no top-level item of the package is named like a\n"
    "      data file.",
    RunVerify,
};

}  // namespace enqx::release
