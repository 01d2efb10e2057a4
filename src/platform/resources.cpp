/*
 * Finds a resource by scanning the linked table in order; the first entry whose id and type text
 * both match is returned, uncopied.
 */
#include "platform/resources.h"

namespace enqx {

std::optional<std::string_view> LoadResource(std::string_view type, int id) {
    for (const ResourceEntry& entry : ResourceTable()) {
        if (entry.id == id && type == entry.type) {
            return std::string_view(reinterpret_cast<const char*>(entry.begin),
                                    static_cast<size_t>(entry.end - entry.begin));
        }
    }
    return std::nullopt;
}

}  // namespace enqx
