/*
 * Turns GAME_DIR's package/ and data/ folders into the sorted lists a build needs, refusing
 * layouts the installer could not lay out unambiguously. ListFolder walks a folder without
 * following links and sorts its entries. ScanPackage keeps each entry's relative path. ScanData
 * validates the data names and splits them into folders and a name. ScanGameDir runs both scans
 * and then rejects top-level name clashes between them.
 */
#include "release_layout.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "verify/check_list.h"

namespace enqx::release {
namespace fs = std::filesystem;

namespace {

// Every entry below `root`, sorted by path, or false with the reason.
bool ListFolder(const fs::path& root, std::vector<fs::directory_entry>& entries,
                std::string& error) {
    std::error_code ec;
    // symlink_status makes a root that is a link count as not a folder.
    if (!fs::is_directory(fs::symlink_status(root, ec))) {
        error = root.string() + " is not a folder";
        return false;
    }
    // The iterator does not follow links into other folders; any error ends the loop and is
    // reported after it.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            break;
        // Links, devices, sockets and pipes are refused, not skipped.
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
            error = it->path().string() + " is neither a file nor a folder";
            return false;
        }
        entries.push_back(*it);
    }
    if (ec) {
        error = "cannot read " + root.string() + ": " + ec.message();
        return false;
    }
    // Paths compare component by component, so "a" sorts directly before "a/b", and "a/b" sorts
    // before "a-c": each folder comes right before its contents.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    return true;
}

bool ScanPackage(const fs::path& root, GameDir& game, std::string& error) {
    std::vector<fs::directory_entry> entries;
    if (!ListFolder(root, entries, error))
        return false;
    for (const auto& entry : entries) {
        // generic_string gives "/"-separated paths whatever the platform's separator.
        game.package.push_back({entry.path().lexically_relative(root).generic_string(),
                                entry.path().string(), entry.is_directory()});
    }
    return true;
}

bool ScanData(const fs::path& root, GameDir& game, std::string& error) {
    std::vector<fs::directory_entry> entries;
    if (!ListFolder(root, entries, error))
        return false;
    std::set<std::string> names;
    for (const auto& entry : entries) {
        DataFile file;
        // Every component is checked, including those of folders, so "sub dir/x.rpk" fails on the
        // space in the folder name.
        for (const fs::path& part : entry.path().lexically_relative(root)) {
            if (!IsPlainName(part.string())) {
                error = entry.path().string() +
                        ": data names may hold only letters, digits, '.', '_' and '-'";
                return false;
            }
            file.folders.push_back(part.string());
        }
        // Folders are validated but not listed; only files become data entries.
        if (entry.is_directory())
            continue;
        file.name = file.folders.back();
        file.folders.pop_back();
        file.source = entry.path().string();
        if (file.name == kPackageName || file.name == kCheckListFileName) {
            error = entry.path().string() + ": the name " + file.name + " is reserved";
            return false;
        }
        // Uniqueness is across all of data/: "a/x.rpk" and "b/x.rpk" clash, since both would land
        // at "x.rpk".
        if (!names.insert(file.name).second) {
            error = entry.path().string() +
                    ": a data file of this name is already in data/ (the installer puts every "
                    "data file straight into the install folder)";
            return false;
        }
        game.data.push_back(std::move(file));
    }
    for (const char* required : kVerifiedDataFiles) {
        if (!names.count(required)) {
            error = std::string("data/ has no ") + required + ", which the installer verifies";
            return false;
        }
    }
    // Sorted by the folder list first, then the name: files at the top level come before those in
    // any subfolder.
    std::sort(game.data.begin(), game.data.end(), [](const DataFile& a, const DataFile& b) {
        return std::tie(a.folders, a.name) < std::tie(b.folders, b.name);
    });
    return true;
}

}  // namespace

bool IsPlainName(std::string_view name) {
    // A leading dot refuses ".", ".." and hidden names; for example, ".env" fails while "k5.rpk"
    // passes.
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

bool ScanGameDir(const std::string& gameDir, GameDir& game, std::string& error) {
    // Resetting game first means that a failed scan never leaves results from an earlier call
    // mixed with new ones.
    game = {};
    if (!ScanPackage(fs::path(gameDir) / "package", game, error) ||
        !ScanData(fs::path(gameDir) / "data", game, error))
        return false;
    // Data files and the package's top level share the install folder: an item of the package
    // named like a data file would replace it with content that fails the check list.
    for (const DataFile& file : game.data) {
        for (const PackageItem& item : game.package) {
            // Data names are plain and so contain no "/", which means only a top-level package
            // item's path can equal one.
            if (item.path == file.name) {
                error = (fs::path(gameDir) / "package" / item.path).string() + ": the data file " +
                        file.name +
                        " has this name; both would go to the same place in the install folder";
                return false;
            }
        }
    }
    return true;
}

}  // namespace enqx::release
