/*
 * Chooses the folder for the program's own files. A program run in place uses its own folder. An
 * installed one uses the user's XDG state folder, which is created with mode 0700 and must be a
 * real directory owned by the user. When that folder cannot be made or checked, the reason goes to
 * the debug output and no folder is returned.
 */
#include "platform/own_files_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/debug_output.h"
#include "platform/files.h"

namespace enqx {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// True when `folder` is a real folder (not a link) of this user that no one else can write; a
// folder of the user's that others can write is made private.
bool IsPrivateFolder(const std::string& folder) {
    struct stat info {};
    // lstat reports a symbolic link as itself rather than its target, so a link is refused.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return ::chmod(folder.c_str(), 0700) == 0;
    return true;
}

// Makes every missing folder of `folder` with mode 0700, as the XDG base directories ask.
bool MakePrivateFolders(const std::string& folder) {
    // Makes every prefix that ends before a slash, skipping the leading one: for
    // "/home/u/.local/state/enqx" it makes "/home", "/home/u" and so on, then the whole path once
    // find returns npos. A part that already exists (EEXIST) is accepted.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

}  // namespace

StateEnvironment ProcessStateEnvironment() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    return {HomeFolder(), stateHome ? stateHome : ""};
}

bool IsInstalledProgramFolder(const std::string& programFolder) {
    if (EndsWith(programFolder, "/bin/") || EndsWith(programFolder, "/lib/enqx/"))
        return true;
    // Besides the two package layouts, any folder the user cannot write counts as installed.
    return ::access(programFolder.c_str(), W_OK) != 0;
}

std::optional<std::string> UserStateFolder(const StateEnvironment& env) {
    // An empty or relative XDG_STATE_HOME is ignored in favour of $HOME/.local/state.
    const std::string stateHome = !env.stateHome.empty() && env.stateHome[0] == '/'
                                      ? WithoutTrailingSlashes(env.stateHome)
                                      : WithoutTrailingSlashes(env.home) + "/.local/state";
    // A state home of "/" gives "/enqx" rather than "//enqx".
    const std::string folder = (stateHome == "/" ? "" : stateHome) + "/enqx";
    if (!MakePrivateFolders(folder)) {
        OutputDebugText("state folder " + folder + " cannot be made");
        return std::nullopt;
    }
    if (!IsPrivateFolder(folder)) {
        OutputDebugText("state folder " + folder + " is not the user's own");
        return std::nullopt;
    }
    return folder + "/";
}

std::optional<std::string> InstalledStateFolder(const std::string& programFolder,
                                                const StateEnvironment& env) {
    if (!IsInstalledProgramFolder(programFolder))
        return std::nullopt;
    return UserStateFolder(env);
}

std::optional<std::string> OwnFilesFolder(const std::string& programFolder,
                                          const StateEnvironment& env) {
    // A program run in place gets its folder back unchecked.
    if (!IsInstalledProgramFolder(programFolder))
        return programFolder;
    return UserStateFolder(env);
}

}  // namespace enqx
