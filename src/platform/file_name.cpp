/*
 * Checks that a name from outside joins a folder as exactly one entry; UTF-8 bytes above 0x7F pass
 * unchanged.
 */
#include "platform/file_name.h"

#include <algorithm>

namespace enqx {

bool IsPlainFileName(std::string_view name) {
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && !control;
}

}  // namespace enqx
