// The user's desktop folder as the XDG user-dirs configuration names it.
#pragma once

#include <string>

namespace enqx {

// The environment the lookup reads, passed in so that callers and tests choose it.
struct UserDirsEnvironment {
    std::string home;        // $HOME
    std::string configHome;  // $XDG_CONFIG_HOME; empty or relative means $HOME/.config
};

// HOME and XDG_CONFIG_HOME of the running process (HOME through HomeFolder()).
UserDirsEnvironment ProcessUserDirsEnvironment();

// XDG_DESKTOP_DIR from <config home>/user-dirs.dirs, "$HOME" at its start replaced by the home
// folder; $HOME/Desktop when the file or the entry is missing or not usable. No trailing "/".
std::string DesktopFolder(const UserDirsEnvironment& env);

}  // namespace enqx
