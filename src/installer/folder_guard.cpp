#include "installer/folder_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "down/down_item.h"
#include "platform/files.h"

namespace enqx {
namespace {

// The longest name the installer writes into the install folder's "tmp_download":
// "tmp_download/" + "checkdownloadlist.dat.rj!".
constexpr size_t kLongestOwnName = 13 + 25;

// A folder this user may trust: its own, or root's.
bool IsTrustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsOtherProcess(std::string_view pid) {
    return IsDigits(pid) && pid != std::to_string(CurrentProcessId());
}

// "<name>.tmp<pid>.<n>": a file being replaced whole (WriteFileAtomically) by another process.
bool IsLeftoverReplacement(std::string_view name) {
    const size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos || tmp == 0)
        return false;
    const std::string_view rest = name.substr(tmp + 4);
    const size_t dot = rest.find('.');
    return dot != std::string_view::npos && IsOtherProcess(rest.substr(0, dot)) &&
           IsDigits(rest.substr(dot + 1));
}

// ".enqx-<pid>-<n>.part" (an item being extracted) or ".enqx-probe-<pid>" (a write test) of a
// process other than this one.
bool IsLeftoverName(std::string_view name) {
    constexpr std::string_view probe = ".enqx-probe-";
    if (name.substr(0, probe.size()) == probe)
        return IsOtherProcess(name.substr(probe.size()));
    constexpr std::string_view prefix = ".enqx-";
    constexpr std::string_view suffix = ".part";
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string_view::npos || !IsDigits(middle.substr(0, dash)) ||
        !IsDigits(middle.substr(dash + 1)))
        return false;
    return middle.substr(0, dash) != std::to_string(CurrentProcessId());
}

// The folders where the installer replaces files of its own whole: the progress record and the
// extraction mark in "tmp_download", the channel key file in "ini".
bool HoldsReplacedFiles(std::string_view folder, int depth) {
    return depth == 1 && (folder == "tmp_download" || folder == "ini");
}

int RemoveBelow(UniqueFd folder, int depth, bool replacedFiles) {
    // Deep enough for any game folder; a deeper tree is no tree of ours.
    if (depth > 64)
        return 0;
    DIR* dir = ::fdopendir(folder.get());
    if (!dir)
        return 0;
    folder.Take();  // closed with the directory stream
    std::vector<std::string> folders;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
        else if (S_ISREG(st.st_mode) &&
                 (IsLeftoverName(name) || (replacedFiles && IsLeftoverReplacement(name))) &&
                 ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            ++removed;
    }
    for (const std::string& name : folders) {
        UniqueFd sub(
            ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.valid())
            removed += RemoveBelow(std::move(sub), depth + 1, HoldsReplacedFiles(name, depth + 1));
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

FolderProblem PrepareInstallFolder(const std::string& folder, int& error) {
    error = 0;
    if (folder.size() + kLongestOwnName >= kPathCapacity)
        return FolderProblem::PathTooLong;
    if (!MakeDirectoryPath(folder)) {
        error = errno;
        return FolderProblem::CannotCreate;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        error = errno;
        return FolderProblem::CannotCreate;
    }
    // Without the sticky bit anyone may rename or replace the files we make there.
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        return FolderProblem::SharedWithoutSticky;
    if (!IsTrustedOwner(st.st_uid))
        return FolderProblem::OwnedByOther;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = errno;
        return FolderProblem::NotWritable;
    }
    if (!MakeRealFolder(folder + "tmp_download")) {
        error = errno;
        return FolderProblem::CannotCreate;
    }
    if (::lstat((folder + "tmp_download").c_str(), &st) == 0 && !IsTrustedOwner(st.st_uid))
        return FolderProblem::OwnedByOther;
    return FolderProblem::None;
}

LanguageKey FolderProblemKey(FolderProblem problem) {
    switch (problem) {
        case FolderProblem::None:
        case FolderProblem::CannotCreate:
            break;
        case FolderProblem::NotWritable:
            return LanguageKey::folderNotWritable;
        case FolderProblem::SharedWithoutSticky:
            return LanguageKey::folderShared;
        case FolderProblem::PathTooLong:
            return LanguageKey::folderPathTooLong;
        case FolderProblem::InUse:
            return LanguageKey::folderInUse;
        case FolderProblem::OwnedByOther:
            return LanguageKey::folderOtherOwner;
    }
    return LanguageKey::folderCannotCreate;
}

bool InstallFolderLock::Acquire(const std::string& folder) {
    std::lock_guard guard(lock_);
    if (fd_.valid() && folder_ == folder)
        return true;
    fd_.Reset();
    folder_.clear();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;  // errno tells why; closing keeps it
    fd_ = std::move(fd);
    folder_ = folder;
    return true;
}

void InstallFolderLock::Release() {
    std::lock_guard guard(lock_);
    fd_.Reset();
    folder_.clear();
}

int RemoveLeftoverFiles(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() ? RemoveBelow(std::move(fd), 0, false) : 0;
}

}  // namespace enqx
