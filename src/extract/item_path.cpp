/*
 * Splits a stored item path into the components below the output folder, scanning one
 * "/"-separated part at a time, and joins components back with "/".
 */
#include "extract/item_path.h"

namespace enqx {

std::optional<std::vector<std::string>> SplitItemPath(std::string_view stored) {
    if (stored.empty())
        return std::vector<std::string>{std::string(kContentItemName)};
    if (stored.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" also takes the empty part after a trailing "/", which is dropped; for example,
    // "a//./b/" gives {"a","b"}.
    while (start <= stored.size()) {
        size_t end = stored.find('/', start);
        if (end == std::string_view::npos)
            end = stored.size();
        const std::string_view part = stored.substr(start, end - start);
        // Any ".." refuses the whole path, even "a/../b".
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string JoinItemPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty())
            path += '/';
        path += part;
    }
    return path;
}

}  // namespace enqx
