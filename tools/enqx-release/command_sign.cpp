// enqx-release sign TREE --key KEY: signs a tree that is already built.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "command.h"
#include "manifest_writer.h"
#include "package_clash.h"
#include "release_layout.h"
#include "release_tree.h"
#include "verify/check_list.h"
#include "verify/file_hash.h"

namespace enqx::release {
namespace {

// The signed line of one listed file, once it is known to match its check-list entry.
std::optional<ManifestFile> SignableFile(const std::string& tree, const CheckListEntry& entry,
                                         std::string& error) {
    // A listed file lives under its server folder, so folder 3 and name data.rpk give 3/data.rpk.
    // This is also the path the manifest signs it under.
    const std::string where = std::to_string(entry.Folder) + "/" + entry.Name;
    const std::string path = tree + "/" + where;
    // Both readings are needed: the size and SHA-256 go into the manifest line, and the check-list
    // hash is compared below. If either read fails, the file is refused.
    const std::optional<FileDigest> digest = ComputeFileDigest(path);
    const std::optional<uint32_t> hash = TryComputeFileHash(path);
    if (!digest || !hash) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    // A negative listed size can never match. It is tested before the cast, which would otherwise
    // turn it into a huge unsigned size.
    if (entry.Size < 0 || digest->size != static_cast<uint64_t>(entry.Size) ||
        *hash != entry.Hash) {
        error = where + " does not match its check list; a tree is signed only as it was built";
        return std::nullopt;
    }
    return ManifestFile{where, *digest};
}

// Accepts either TREE --key KEY, three arguments, or the same followed by --release R, five
// arguments.
int RunSign(const std::vector<std::string>& arguments) {
    std::optional<uint64_t> release;
    // --release counts only as the fourth of exactly five arguments. A value that is not a plain
    // number up to INT64_MAX is a usage error that names the range.
    if (arguments.size() == 5 && arguments[3] == "--release" &&
        !(release = ParseReleaseNumber(arguments[4])))
        return UsageError(kSignCommand,
                          "--release takes a number from 0 to " + std::to_string(INT64_MAX));
    // release is set only when the --release form parsed. Any other five arguments, such as TREE
    // --key KEY --foo 1, therefore fail the count of three and are a usage error.
    if ((arguments.size() != 3 && !release) || arguments[1] != "--key")
        return UsageError(kSignCommand, "expected TREE --key KEY [--release R]");
    const std::string& tree = arguments[0];
    std::string error;
    const std::unique_ptr<SigningKey> key = SigningKey::Load(arguments[2], error);
    if (!key) {
        Complain(error);
        return kExitFailed;
    }
    const std::string version = ReadTreeVersion(tree);
    if (version.empty()) {
        Complain(tree + "/" + kVersionFileName + " holds no usable version");
        return kExitFailed;
    }
    // The check list sits in the version folder, and this relative path is the name it is signed
    // under.
    const std::string listWhere = version + "/" + kCheckListFileName;
    CheckList list;
    if (!ParseCheckListFile(tree + "/" + listWhere, list)) {
        ComplainUnreadable(tree + "/" + listWhere);
        return kExitFailed;
    }
    // What build refuses is never signed either.
    if (!CheckPackageAgainstDataFiles(tree, list, error)) {
        Complain(error);
        return kExitFailed;
    }
    std::vector<ManifestFile> files;
    const std::optional<FileDigest> listDigest = ComputeFileDigest(tree + "/" + listWhere);
    if (!listDigest) {
        ComplainUnreadable(tree + "/" + listWhere);
        return kExitFailed;
    }
    // The check list goes into the manifest first, so its own digest is signed along with every
    // file it names.
    files.push_back({listWhere, *listDigest});
    // Holds the largest server folder listed, which is the default release number. An empty list,
    // or one with only folders below 1, leaves it at 0, and the std::max below keeps the cast away
    // from a negative value.
    int32_t highestFolder = 0;
    for (const CheckListEntry& entry : list) {
        highestFolder = std::max(highestFolder, entry.Folder);
        // The first entry that does not match stops the command, so no manifest is ever written
        // for a tree that only partly matches.
        std::optional<ManifestFile> file = SignableFile(tree, entry, error);
        if (!file) {
            Complain(error);
            return kExitFailed;
        }
        files.push_back(std::move(*file));
    }
    // Counts the check-list entries, not the check list itself, before the files are moved into
    // the writer.
    const size_t count = list.size();
    if (!WriteSignedManifests(tree, version,
                              release.value_or(static_cast<uint64_t>(std::max(highestFolder, 0))),
                              std::move(files), *key, error)) {
        Complain(error);
        return kExitFailed;
    }
    std::printf("version %s: %zu files and the check list signed by key %s\n", version.c_str(),
                count, HexText(key->publicKey()).c_str());
    return kExitOk;
}

}  // namespace

const Command kSignCommand = {
    "sign",
    "TREE --key KEY [--release R]",
    "      Sign a tree made by build without --sign: every file its check list names must\n"
    "      match its size and hash, and no top-level item of the package may be named like a\n"
    "      data file (as build requires); then V/release.manifest is written (replacing an\n"
    "      older one) with the size and SHA-256 of each and of the check list, signed with KEY,\n"
    "      and V/release.manifest2 with the same, the release number R (default: the\n"
    "      highest server folder of the check list) and the SHA-256 of each block of\n"
    "      enqx.7z (see build).",
    RunSign,
};

}  // namespace enqx::release
