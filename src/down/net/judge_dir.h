// Makes a download directory, level by level.
#pragma once

#include <string_view>

namespace enqx {

// True when every level of the directory `path` (below 259 characters; a "/" is appended when
// missing) exists or was made.
bool JudgeDir(std::string_view path);

}  // namespace enqx
