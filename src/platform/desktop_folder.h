// The user's folders as the XDG base-directory and user-dirs specifications name them: the
// desktop, the data folder (menu entries, icons, the games' Wine prefixes) and the configuration
// folder (the player's settings).
#pragma once

#include <optional>
#include <string>

namespace enqx {

// The environment the lookup reads, passed in so that callers and tests choose it.
struct UserDirsEnvironment {
    std::string home;        // $HOME
    std::string configHome;  // $XDG_CONFIG_HOME; empty or relative means $HOME/.config
    std::string dataHome;    // $XDG_DATA_HOME; empty or relative means $HOME/.local/share
};

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME of the running process (HOME through HomeFolder()).
UserDirsEnvironment ProcessUserDirsEnvironment();

// XDG_DESKTOP_DIR from <config home>/user-dirs.dirs, "$HOME" at its start replaced by the home
// folder; $HOME/Desktop when the file or the entry is missing or not usable. No trailing "/".
std::string DesktopFolder(const UserDirsEnvironment& env);

// The folder to put a desktop entry into. The folder the user-dirs configuration names is made
// when it is missing (the user has a desktop, its folder was removed); the fallback $HOME/Desktop
// is only used when it is there, and a desktop that is the home folder itself means the user has
// none (the user-dirs convention). Nothing, with `why` saying so, when there is no desktop folder.
std::optional<std::string> UsableDesktopFolder(const UserDirsEnvironment& env, std::string& why);

// The configuration and data folders, without a trailing "/".
std::string ConfigHome(const UserDirsEnvironment& env);
std::string DataHome(const UserDirsEnvironment& env);

}  // namespace enqx
