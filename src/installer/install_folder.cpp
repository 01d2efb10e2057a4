/*
 * Turns the folder text the player typed into one canonical absolute path, and creates that folder
 * and checks that it can be written into.
 */
#include "installer/install_folder.h"

#include <unistd.h>

#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace enqx {
namespace {

bool IsSpace(char16_t c) {
    // ASCII white space and the no-break and ideographic spaces that pasted paths carry.
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'\u00A0' || c == u'\u3000';
}

}  // namespace

std::optional<std::u16string> NormaliseInstallFolder(const std::u16string& typed) {
    size_t first = 0;
    size_t end = typed.size();
    while (first < end && IsSpace(typed[first]))
        ++first;
    while (end > first && IsSpace(typed[end - 1]))
        --end;
    const std::u16string trimmed = typed.substr(first, end - first);
    // A text that changes when converted to UTF-8 and back is refused, so a string that is not
    // valid UTF-16 never names a folder.
    if (trimmed.empty() || trimmed.front() != u'/' || Utf8ToUtf16(Utf16ToUtf8(trimmed)) != trimmed)
        return std::nullopt;
    std::vector<std::u16string> steps;
    // The bound `<=` lets the last step after the final '/' be read. For example, "/a/./b/../c"
    // keeps a and c and yields "/a/c/".
    for (size_t at = 0; at <= trimmed.size();) {
        size_t slash = trimmed.find(u'/', at);
        if (slash == std::u16string::npos)
            slash = trimmed.size();
        const std::u16string step = trimmed.substr(at, slash - at);
        at = slash + 1;
        if (step.empty() || step == u".")
            continue;
        if (step == u"..") {
            // A ".." that would climb above the root refuses the whole text instead of stopping at
            // "/".
            if (steps.empty())
                return std::nullopt;
            steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    std::u16string folder = u"/";
    for (const std::u16string& step : steps)
        folder += step + u"/";
    return folder;
}

bool MakeUsableInstallFolder(const std::u16string& folder) {
    const std::string path = Utf16ToUtf8(folder);
    // The access check comes after creation, so a folder that already existed but is not writable
    // also returns false.
    return MakeDirectoryPath(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace enqx
