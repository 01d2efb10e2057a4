/*
 * Checks that a built package and the data files of its check list cannot overwrite each other in
 * the install folder. It locates the package entry in the list, surveys the archive in
 * TREE/<folder>/<name> without console output, and compares the first path component of each item
 * with every other entry's name.
 */
#include "package_clash.h"

#include <algorithm>
#include <vector>

#include "extract/archive_reader.h"
#include "extract/extract_archive.h"
#include "extract/item_path.h"
#include "platform/console_sink.h"
#include "release_layout.h"

namespace enqx::release {

bool CheckPackageAgainstDataFiles(const std::string& tree, const CheckList& list,
                                  std::string& error) {
    // Only the first entry named like the package is checked; a later duplicate is not looked at.
    const auto package = std::find_if(list.begin(), list.end(), [](const CheckListEntry& entry) {
        return entry.Name == kPackageName;
    });
    if (package == list.end())
        return true;  // a list without a package is refused for that on its own
    const std::string path = tree + "/" + std::to_string(package->Folder) + "/" + package->Name;
    ArchiveReader reader;
    uint64_t total = 0;
    std::vector<ArchiveItem> items;
    // Any failure to prepare the reader, open the file or survey its items is reported as one
    // error.
    if (!reader.ready() || !reader.Open(path) ||
        SurveyOpenArchive(reader, total, items, SilentConsole()) != kExtractOk) {
        error = path + ": the package cannot be read";
        return false;
    }
    for (const ArchiveItem& item : items) {
        // Items whose path cannot be split, or splits into nothing, have no top-level name to
        // clash with, so they are skipped.
        const std::optional<std::vector<std::string>> parts = SplitItemPath(item.path);
        if (!parts || parts->empty())
            continue;
        const std::string& top = parts->front();
        for (const CheckListEntry& entry : list) {
            // Only the top component matters: "k5.rpk/x" clashes with a data file "k5.rpk" just as
            // "k5.rpk" itself does.
            if (entry.Name != kPackageName && entry.Name == top) {
                error = path + ": its item " + top + " has the name of the data file " +
                        std::to_string(entry.Folder) + "/" + entry.Name +
                        "; both would go to the same place in the install folder";
                return false;
            }
        }
    }
    return true;
}

}  // namespace enqx::release
