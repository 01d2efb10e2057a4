// File names that come from outside (a URL, a check list) before they become paths.
#pragma once

#include <string_view>

namespace enqx {

// True for a plain name inside a folder: not empty, not "." or "..", without "/" and without
// control characters (a NUL would cut the name short wherever it becomes a C string).
bool IsPlainFileName(std::string_view name);

}  // namespace enqx
