// enqx-release build GAME_DIR OUT_DIR --version V [--folder N] [--block-size SIZE] [--sign KEY]:
// a mirror tree to install from, signed when a key is given.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "check_list_writer.h"
#include "command.h"
#include "manifest_writer.h"
#include "package_writer.h"
#include "release_layout.h"
#include "staged_file.h"
#include "verify/check_list.h"
#include "verify/file_hash.h"
#include "verify/release_manifest.h"

namespace enqx::release {
namespace fs = std::filesystem;

namespace {

// Holds the parsed build command line. folder chooses the server folder N that the files go under,
// and release is set only when --release is given.
struct BuildOptions {
    std::string gameDir;
    std::string outDir;
    std::string version;
    int32_t folder = 1;
    uint64_t blockSize = kDefaultBlockSize;
    std::string signingKey;           // the private key file; empty: no manifest
    std::optional<uint64_t> release;  // the release number; none: the folder number
};

// A size in bytes, or with a suffix K, M or G for KiB, MiB or GiB; at least 1. False otherwise.
bool ParseSize(const std::string& text, uint64_t& size) {
    const char* end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data(), end, size);
    if (ec != std::errc() || last == text.data())
        return false;
    // One trailing letter is allowed. K, M or G sits at index 0, 1 or 2 of "KMG", which gives a
    // shift of 10, 20 or 30, so "32M" is 33554432 bytes. "32MB" and "M" are refused.
    int shift = 0;
    if (last + 1 == end) {
        const std::string_view units = "KMG";
        const size_t unit = units.find(static_cast<char>(std::toupper(*last)));
        if (unit == std::string_view::npos)
            return false;
        shift = 10 * static_cast<int>(unit + 1);
    } else if (last != end) {
        return false;
    }
    // Zero is refused, and the value is checked against UINT64_MAX >> shift before the shift, so
    // no high bits are lost.
    if (size == 0 || size > (UINT64_MAX >> shift))
        return false;
    size <<= shift;
    return true;
}

// Parses the arguments; an empty result means they are fine.
std::string ParseBuildOptions(const std::vector<std::string>& arguments, BuildOptions& options) {
    // Each option that takes a value consumes the next argument, even one starting with "--". Any
    // other argument that starts with "--" is an unknown option, and everything else, "-x"
    // included, counts as positional.
    std::vector<std::string> positional;
    bool haveVersion = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--version" || a == "--folder" || a == "--block-size" || a == "--sign" ||
            a == "--release") {
            if (i + 1 == arguments.size())
                return a + " needs a value";
            const std::string& value = arguments[++i];
            if (a == "--version") {
                options.version = value;
                haveVersion = true;
            } else if (a == "--sign") {
                options.signingKey = value;
            } else if (a == "--release") {
                // Assigns and tests in one step: when ParseReleaseNumber returns nothing, the
                // usage message is returned.
                if (!(options.release = ParseReleaseNumber(value)))
                    return "--release takes a number from 0 to " + std::to_string(INT64_MAX);
            } else if (a == "--block-size") {
                if (!ParseSize(value, options.blockSize))
                    return "--block-size takes a size in bytes, or with K, M or G (32M)";
            } else {
                // --folder is parsed straight into options.folder; trailing text or a negative
                // number is refused.
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), options.folder);
                if (ec != std::errc() || end != value.data() + value.size() || options.folder < 0)
                    return "--folder takes a number from 0 to 2147483647";
            }
        } else if (a.starts_with("--")) {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    // These checks run after the loop, so options may come in any order. The version is required
    // and must pass IsPlainName, because it becomes a folder name under OUT_DIR and a path part in
    // the manifest.
    if (positional.size() != 2)
        return "expected GAME_DIR and OUT_DIR";
    if (!haveVersion)
        return "--version is required";
    if (!IsPlainName(options.version))
        return "the version may hold only letters, digits, '.', '_' and '-'";
    options.gameDir = positional[0];
    options.outDir = positional[1];
    return {};
}

// weakly_canonical resolves the existing part of each path, so links and ".." are followed even
// before OUT_DIR exists. std::mismatch then compares whole path elements, so /g/package/out counts
// as inside /g/package but /g/packages does not.
bool IsInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    const fs::path f = fs::weakly_canonical(folder, ec);
    auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return fi == f.end();
}

// Owns each staged file until it is moved into place. listed holds the check-list entries in the
// same order, and digests is filled only when signing.
struct Release {
    std::vector<std::unique_ptr<StagedFile>> files;
    std::vector<ListedFile> listed;
    bool signing = false;
    std::vector<ManifestFile> digests;  // when signing: each file's size and SHA-256
};

// Stages one release file in the server folder and lists it.
bool StageReleaseFile(Release& release, std::unique_ptr<StagedFile> staged, ListedFile listed,
                      std::string& error) {
    // The hash, size and digest are all read back from the temporary file, so the listing
    // describes the bytes actually written. A digest whose size disagrees with file_size counts as
    // a failed read-back.
    errno = 0;
    const auto hash = TryComputeFileHash(staged->temporaryPath());
    std::error_code ec;
    const auto size = fs::file_size(staged->temporaryPath(), ec);
    std::optional<FileDigest> digest;
    if (release.signing)
        digest = ComputeFileDigest(staged->temporaryPath());
    if (!hash || ec || (release.signing && (!digest || digest->size != size))) {
        error = "cannot read back " + staged->temporaryPath();
        return false;
    }
    listed.hash = *hash;
    listed.size = size;
    // The manifest path is the server folder plus the name only, for example "1/k5.rpk"; a data
    // file's check-list subfolders are not part of it.
    if (digest)
        release.digests.push_back({std::to_string(listed.folder) + "/" + listed.name, *digest});
    release.files.push_back(std::move(staged));
    release.listed.push_back(std::move(listed));
    return true;
}

int Fail(const std::string& error) {
    Complain(error);
    return kExitFailed;
}

// Runs in a fixed order: arguments, key, game folder scan, staging every file, checking all of
// them, finishing all of them, then the check list, the manifest and the version. Any failure
// returns at once with kExitFailed or kExitUsage.
int RunBuild(const std::vector<std::string>& arguments) {
    BuildOptions options;
    if (const std::string problem = ParseBuildOptions(arguments, options); !problem.empty())
        return UsageError(kBuildCommand, problem);
    // Refuses an OUT_DIR inside either source folder of GAME_DIR, so the tree being written never
    // lies within what is read.
    for (const char* part : {"package", "data"}) {
        if (IsInside(options.outDir, fs::path(options.gameDir) / part))
            return UsageError(kBuildCommand,
                              "OUT_DIR must not be inside GAME_DIR/" + std::string(part));
    }
    std::string error;
    std::unique_ptr<SigningKey> key;
    // The key is loaded before GAME_DIR is scanned, so an unusable key fails before any file is
    // written.
    if (!options.signingKey.empty() && !(key = SigningKey::Load(options.signingKey, error)))
        return Fail(error);
    GameDir game;
    if (!ScanGameDir(options.gameDir, game, error))
        return Fail(error);

    const std::string serverFolder = options.outDir + "/" + std::to_string(options.folder);
    Release release;
    release.signing = key != nullptr;
    auto package = std::make_unique<StagedFile>();
    // The package is listed first, with the version as its text. Its size and hash start at 0, and
    // StageReleaseFile fills them in from the written file.
    if (!package->Create(serverFolder, kPackageName, error) ||
        !WritePackage(game.package, package->temporaryPath(), {.blockSize = options.blockSize},
                      error) ||
        !StageReleaseFile(release, std::move(package),
                          {{}, kPackageName, options.version, 0, 0, options.folder}, error))
        return Fail(error);
    // Each data file is copied under its own name into the same server folder, in the order
    // ScanGameDir returns them.
    for (const DataFile& file : game.data) {
        auto staged = std::make_unique<StagedFile>();
        if (!staged->Create(serverFolder, file.name, error) ||
            !staged->CopyFrom(file.source, error) ||
            !StageReleaseFile(release, std::move(staged),
                              {file.folders, file.name, options.version, 0, 0, options.folder},
                              error))
            return Fail(error);
    }
    // Nothing is put in place before every release file is known to fit.
    for (const auto& staged : release.files) {
        // Every file is checked before any is moved, so a name already published in N/ with other
        // content fails the build before anything in N/ changes.
        if (!staged->CanFinish(StagedFile::Existing::KeepIfSame, error))
            return Fail(error);
    }
    for (const auto& staged : release.files) {
        if (!staged->Finish(StagedFile::Existing::KeepIfSame, error))
            return Fail(error);
    }
    // The check list next, its signed manifest after it, and the version last: a mirror switches
    // to the release only when everything the version leads to is in place.
    const std::string listText = FormatCheckList(release.listed);
    // When signing, the check list gets its own manifest line, "V/checkdownloadlist.dat", hashed
    // from the text in memory before that text is written.
    if (key) {
        release.digests.push_back(
            ManifestLineOfText(options.version + "/" + std::string(kCheckListFileName), listText));
    }
    StagedFile list;
    StagedFile version;
    // Unlike the release files, the check list and version.dat use Replace, so rebuilding V
    // overwrites them. Without a key, any manifest of V is removed so it cannot describe an older
    // list. The release number defaults to the folder number, so --folder 3 without --release
    // signs release 3.
    if (!list.Create(options.outDir + "/" + options.version, kCheckListFileName, error) ||
        !list.WriteText(listText, error) || !list.Finish(StagedFile::Existing::Replace, error) ||
        !(key ? WriteSignedManifests(
                    options.outDir, options.version,
                    options.release.value_or(static_cast<uint64_t>(options.folder)),
                    std::move(release.digests), *key, error)
              : RemoveManifest(options.outDir, options.version, error)) ||
        !version.Create(options.outDir, kVersionFileName, error) ||
        !version.WriteText(options.version + "\r\n", error) ||
        !version.Finish(StagedFile::Existing::Replace, error))
        return Fail(error);

    // Prints one line per listed file, in staging order: the hash as eight hex digits, the size
    // right-aligned in 12 columns, then folder/name.
    for (const ListedFile& file : release.listed) {
        std::printf("%08X  %12llu  %d/%s\n", file.hash, static_cast<unsigned long long>(file.size),
                    file.folder, file.name.c_str());
    }
    std::printf("version %s: %zu files%s\n", options.version.c_str(), release.listed.size(),
                key ? ", signed" : "");
    return kExitOk;
}

}  // namespace

// Registers the subcommand. The promises in its help text about write order, KeepIfSame and
// signing are the ones RunBuild carries out.
const Command kBuildCommand = {
    "build",
    "GAME_DIR OUT_DIR --version V [--folder N] [--block-size SIZE] [--sign KEY [--release R]]",
    "      Make a mirror tree in OUT_DIR that the installer can install from. GAME_DIR holds:\n"
    "        package/  everything the installer extracts into the install folder; packed into\n"
    "                  the 7z package enqx.7z, paths, times and permissions kept, as solid\n"
    "                  LZMA2 blocks of about SIZE input each (default 32M; K, M and G are\n"
    "                  KiB, MiB and GiB), files never split, so that the installer decodes the\n"
    "                  blocks on all cores at once; a SIZE above the package's gives one block\n"
    "        data/     the data files, k5.rpk and data.rpk among them, each downloaded straight\n"
    "                  into the install folder by its name; subfolders only group them in the\n"
    "                  check list, so names must be unique; names and V hold only letters,\n"
    "                  digits, '.', '_' and '-'\n"
    "      OUT_DIR receives version.dat (V and CR LF), V/checkdownloadlist.dat (every release\n"
    "      file with its size, hash and server folder) and N/enqx.7z and N/<data file> (server\n"
    "      folder N, default 1). Serve OUT_DIR as it is under each mirror's base URL. Every file\n"
    "      is written under a temporary name and moved into place when complete; the version\n"
    "      comes last. A file already published in N/ with other content is never replaced:\n"
    "      publish a changed release into a new folder N.\n"
    "      --sign KEY also writes V/release.manifest: the size and SHA-256 of every release\n"
    "      file and of the check list, signed with the Ed25519 private key file KEY (see\n"
    "      keygen); an installer built with the matching public key installs only what it\n"
    "      lists. Beside it V/release.manifest2 signs the same, the release number R\n"
    "      (default N; it must grow with every release: installers refuse a lower one than\n"
    "      they installed) and the SHA-256 of each block of enqx.7z, which installers check\n"
    "      before they unpack it. Without --sign older manifests of V are removed.",
    RunBuild,
};

}  // namespace enqx::release
