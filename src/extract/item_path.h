// Where an archive item goes below the output folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace enqx {

// The name the 7z format gives an item stored without a path.
constexpr std::string_view kContentItemName = "[Content]";

// The names of the folders and of the item itself below the output folder ("/" separates them;
// empty and "." components are dropped). Nothing when the stored path would leave the output
// folder: an absolute path or a ".." component. An empty stored path is "[Content]"; a path that
// names the output folder itself ("./") gives an empty list.
std::optional<std::vector<std::string>> SplitItemPath(std::string_view stored);

// The components joined with "/".
std::string JoinItemPath(const std::vector<std::string>& parts);

}  // namespace enqx
