/*
 * Creates a directory path one level at a time. A level that already exists as a directory, or
 * that appears between the check and mkdir, is accepted.
 */
#include "down/net/judge_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace enqx {
namespace {

constexpr size_t kMaxPathLength = 258;

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool JudgeDir(std::string_view path) {
    // The length is checked before the slash is added, so an accepted path is at most 259
    // characters with it.
    if (path.size() > kMaxPathLength)
        return false;
    std::string folder(path);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // Every prefix up to and including a slash is made in turn. "a/b" gives "a/" then "a/b/"; an
    // absolute path starts with "/".
    for (size_t slash = folder.find('/'); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash + 1);
        if (IsDirectory(prefix))
            continue;
        // EEXIST passes only when the existing entry is a directory; a file of that name fails.
        if (::mkdir(prefix.c_str(), 0755) != 0 && !(errno == EEXIST && IsDirectory(prefix)))
            return false;
    }
    return true;
}

}  // namespace enqx
