// Why an extraction cannot place an item: something already in the output folder stands where
// the archive puts a folder or a file, and the extraction never replaces it (a folder is never
// removed, a file or link is never written through to make a folder). Starting the extraction
// again cannot help; only the player can move it away.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extract/archive_reader.h"

namespace enqx {

// The path below `folder` (which ends with "/") of the first thing that stands in the place of
// one of `items`: anything but a real folder where an item or a folder on an item's path is a
// folder, or a folder where an item is a file. Nothing when every item can be placed.
std::optional<std::string> FindBlockedItem(const std::string& folder,
                                           const std::vector<ArchiveItem>& items);

// The same for the items of the 7z archive at `archivePath`; nothing when its items cannot be
// read.
std::optional<std::string> FindBlockedItemOfArchive(const std::string& folder,
                                                    const std::string& archivePath);

}  // namespace enqx
