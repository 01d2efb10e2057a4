// The game's shortcut on the user's desktop: a freedesktop desktop entry "Vantora Online.desktop".
#pragma once

#include <string>

#include "config/game_name.h"
#include "platform/console_sink.h"
#include "platform/desktop_folder.h"

namespace enqx {

inline constexpr const char* kShortcutTitle = kGameName;

// The desktop entry text: an application named `description` that runs `target` (quoted for the
// Exec key) in the target's folder, without a terminal.
std::string DesktopEntryText(const std::string& target, const std::string& description);

// Writes folder/fileName as a desktop entry for `target`, replacing any earlier file whole, with
// mode 0755 (desktops only start executable entries), then asks `trustTool` (gio; empty skips it)
// to mark it trusted, ignoring its result. `showCommand` has no desktop-entry equivalent. False
// when the folder is empty or missing (it is not created) or the file cannot be written.
bool CreateShellLink(const std::string& target, const std::string& folder,
                     const std::string& fileName, const std::string& description, int showCommand,
                     const std::string& trustTool = "gio");

// Puts "Vantora Online.desktop" for installFolder/play.exe into the desktop folder of `env` and
// writes the line "创建成功" to `console` (empty: standard output) on success. A missing desktop
// folder means no shortcut; the result is true either way.
bool CreateDesktopShortcut(const std::string& installFolder,
                           const UserDirsEnvironment& env = ProcessUserDirsEnvironment(),
                           const std::string& trustTool = "gio", const ConsoleSink& console = {});

}  // namespace enqx
