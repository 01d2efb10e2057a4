/*
 * Before an extraction, checks whether something already on disk stands where an item must go.
 * Each item's path is split into parts and walked down from the output folder, comparing what
 * lstat finds at each prefix with what the archive needs there. The archive variant first surveys
 * the 7z file for its items, then runs the same walk.
 */
#include "extract/blocked_item.h"

#include <sys/stat.h>

#include "extract/extract_archive.h"
#include "extract/item_path.h"

namespace enqx {
namespace {

enum class Place { Missing, Folder, Other };

Place PlaceAt(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder counts as Other and blocks a path that
    // needs a real folder.
    if (::lstat(path.c_str(), &st) != 0)
        return Place::Missing;
    return S_ISDIR(st.st_mode) ? Place::Folder : Place::Other;
}

}  // namespace

std::optional<std::string> FindBlockedItem(const std::string& folder,
                                           const std::vector<ArchiveItem>& items) {
    for (const ArchiveItem& item : items) {
        const std::optional<std::vector<std::string>> parts = SplitItemPath(item.path);
        if (!parts || parts->empty())
            continue;
        std::string below;
        for (size_t i = 0; i < parts->size(); ++i) {
            below += (i ? "/" : "") + (*parts)[i];
            const bool wantsFolder = i + 1 < parts->size() || item.kind == ItemKind::Directory;
            const Place place = PlaceAt(folder + below);
            if (place == Place::Missing)
                break;  // the rest is made by the extraction
            // For a file item "a/b": at "a" a folder is wanted, so a file or link named "a"
            // blocks; at "a/b" a file is wanted, so only a folder there blocks.
            if (wantsFolder ? place != Place::Folder : place == Place::Folder)
                return below;
        }
    }
    return std::nullopt;
}

std::optional<std::string> FindBlockedItemOfArchive(const std::string& folder,
                                                    const std::string& archivePath) {
    ArchiveReader reader;
    uint64_t total = 0;
    std::vector<ArchiveItem> items;
    if (!reader.ready() || !reader.Open(archivePath) ||
        SurveyOpenArchive(reader, total, items, SilentConsole()) != kExtractOk)
        return std::nullopt;
    return FindBlockedItem(folder, items);
}

}  // namespace enqx
