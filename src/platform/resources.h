// Built-in data by (type, id), embedded at build time (see resources/CMakeLists.txt).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace enqx {

struct ResourceEntry {
    const char* type;
    int id;
    const unsigned char* begin;
    const unsigned char* end;
};

// Defined by the resource library the program links (enqx_resources or one of its profiles).
std::span<const ResourceEntry> ResourceTable();

// The bytes of resource (type, id), or nothing when the program has no such resource.
// The bytes live for the whole process.
std::optional<std::string_view> LoadResource(std::string_view type, int id);

}  // namespace enqx
