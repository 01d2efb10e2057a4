/*
 * Finds the user's XDG folders from an environment snapshot: the config and data homes come from
 * their variables, and the desktop from the last usable XDG_DESKTOP_DIR line of user-dirs.dirs
 * under the config home. Trailing slashes are stripped from $HOME before a suffix is appended, so
 * that joined paths get a single separator. UsableDesktopFolder adds policy on top of the same
 * parse: a desktop equal to the home or to the root means there is none, a configured but missing
 * folder is created, and the $HOME/Desktop fallback is accepted only when it exists.
 */
#include "platform/desktop_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/files.h"

namespace enqx {

namespace {

// The value of a line `XDG_DESKTOP_DIR="..."`: the text between the quotes with backslash
// escapes undone, "$HOME" at its start expanded. Only "$HOME/..." and absolute paths count.
std::optional<std::string> DesktopValue(const std::string& line, const std::string& home) {
    // The line must begin with exactly this text, so indented or commented-out lines do not match.
    static const std::string kKey = "XDG_DESKTOP_DIR=\"";
    if (line.compare(0, kKey.size(), kKey) != 0)
        return std::nullopt;
    std::string value;
    size_t i = kKey.size();
    for (; i < line.size() && line[i] != '"'; ++i) {
        // A backslash makes the next character literal, so \" does not end the value.
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        value.push_back(line[i]);
    }
    // Without a closing quote the line is ignored.
    if (i == line.size())
        return std::nullopt;
    // With home /home/a, the value $HOME/Work/ gives /home/a/Work, because substr(5) keeps the
    // slash after $HOME. A bare $HOME gives the home folder itself.
    if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0)
        return WithoutTrailingSlashes(home + value.substr(5));
    if (!value.empty() && value[0] == '/')
        return WithoutTrailingSlashes(value);
    // A relative value, or one that starts with any other variable, is not usable and the line is
    // skipped.
    return std::nullopt;
}

std::string Home(const UserDirsEnvironment& env) {
    std::string home = env.home;
    // A home of "/" becomes empty, so an appended "/Desktop" gives "/Desktop" rather than
    // "//Desktop".
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home;
}

// An XDG base folder: the variable's value when it is absolute, else the home folder's default.
std::string BaseFolder(const std::string& value, const UserDirsEnvironment& env,
                       const char* fallback) {
    return !value.empty() && value[0] == '/' ? WithoutTrailingSlashes(value) : Home(env) + fallback;
}

// The desktop folder the user-dirs configuration names, if it names one.
std::optional<std::string> ConfiguredDesktop(const UserDirsEnvironment& env) {
    std::ifstream file(ConfigHome(env) + "/user-dirs.dirs");
    std::optional<std::string> desktop;
    for (std::string line; std::getline(file, line);) {
        // A later usable line overrides an earlier one; when the file is missing, no line is read
        // and the result is nothing.
        if (auto value = DesktopValue(line, Home(env)))
            desktop = *value;
    }
    return desktop;
}

}  // namespace

UserDirsEnvironment ProcessUserDirsEnvironment() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An unset variable becomes empty, which BaseFolder treats as "use the home default".
    return {HomeFolder(), configHome ? configHome : "", dataHome ? dataHome : ""};
}

std::string ConfigHome(const UserDirsEnvironment& env) {
    return BaseFolder(env.configHome, env, "/.config");
}

std::string DataHome(const UserDirsEnvironment& env) {
    return BaseFolder(env.dataHome, env, "/.local/share");
}

std::string DesktopFolder(const UserDirsEnvironment& env) {
    return ConfiguredDesktop(env).value_or(Home(env) + "/Desktop");
}

std::optional<std::string> UsableDesktopFolder(const UserDirsEnvironment& env, std::string& why) {
    const std::optional<std::string> configured = ConfiguredDesktop(env);
    const std::string desktop = configured.value_or(Home(env) + "/Desktop");
    // A configured "$HOME" resolves to Home(env), so it lands here too, as does a value of "/".
    if (desktop == Home(env) || desktop == "/") {
        why = "the desktop is turned off (XDG_DESKTOP_DIR is the home folder)";
        return std::nullopt;
    }
    if (IsFolder(desktop))
        return desktop;
    // Reached only when the folder is missing: the unconfigured fallback is never created.
    if (!configured) {
        why = "there is no desktop folder (" + desktop + " is missing, user-dirs names none)";
        return std::nullopt;
    }
    // The trailing "/" makes MakeDirectoryPath create the desktop itself and not only its parent;
    // IsFolder then confirms the result.
    if (!MakeDirectoryPath(desktop + "/") || !IsFolder(desktop)) {
        why = "the desktop folder " + desktop + " cannot be made";
        return std::nullopt;
    }
    return desktop;
}

}  // namespace enqx
