#include "platform/desktop_folder.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/files.h"

namespace enqx {

namespace {

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The value of a line `XDG_DESKTOP_DIR="..."`: the text between the quotes with backslash
// escapes undone, "$HOME" at its start expanded. Only "$HOME/..." and absolute paths count.
std::optional<std::string> DesktopValue(const std::string& line, const std::string& home) {
    static const std::string kKey = "XDG_DESKTOP_DIR=\"";
    if (line.compare(0, kKey.size(), kKey) != 0)
        return std::nullopt;
    std::string value;
    size_t i = kKey.size();
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        value.push_back(line[i]);
    }
    if (i == line.size())
        return std::nullopt;
    if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0)
        return WithoutTrailingSlash(home + value.substr(5));
    if (!value.empty() && value[0] == '/')
        return WithoutTrailingSlash(value);
    return std::nullopt;
}

}  // namespace

UserDirsEnvironment ProcessUserDirsEnvironment() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    return {HomeFolder(), configHome ? configHome : ""};
}

std::string DesktopFolder(const UserDirsEnvironment& env) {
    std::string home = env.home;
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    const std::string configHome = !env.configHome.empty() && env.configHome[0] == '/'
                                       ? WithoutTrailingSlash(env.configHome)
                                       : home + "/.config";
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string desktop = home + "/Desktop";
    for (std::string line; std::getline(file, line);) {
        if (auto value = DesktopValue(line, home))
            desktop = *value;
    }
    return desktop;
}

}  // namespace enqx
