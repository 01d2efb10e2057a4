// The game's entries: "Vantora Online.desktop" on the user's desktop and the same entry in the
// applications menu, both freedesktop desktop entries that start the game as Play does (through
// the runner and the game's prefix for a Windows launcher) with the launcher's own icon.
#pragma once

#include <string>
#include <vector>

#include "config/game_name.h"
#include "installer/game_launch.h"
#include "platform/console_sink.h"
#include "platform/desktop_folder.h"

namespace enqx {

inline constexpr const char* kShortcutTitle = kGameName;
// The menu entry's file name (without ".desktop") and the icon's name in the icon theme.
inline constexpr const char* kGameEntryId = "com.quennel.VantoraOnline";
// The icon of a launcher that has none of its own.
inline constexpr const char* kDefaultGameIcon = "applications-games";

// What a game entry says.
struct GameEntry {
    std::vector<std::string> command;  // the Exec line, argument by argument
    std::string folder;                // Path: the working folder
    std::string tryExec;               // TryExec: the entry is hidden once this file is gone
    std::string name;
    std::string comment;  // in the window's language
    std::string icon;     // an icon theme name
};

// The desktop entry text of `entry`: every Exec argument quoted, every value escaped, so that no
// value can add a key or an argument.
std::string DesktopEntryText(const GameEntry& entry);

// Writes folder/fileName as the desktop entry of `entry`, replacing any earlier file whole, with
// `mode` (desktops only start executable entries), then asks `trustTool` (gio; empty skips it)
// to mark it trusted, ignoring its result; the tool's own lines go to `toolOutput`. False when the
// folder is empty or missing (it is not created) or the file cannot be written.
bool CreateShellLink(const GameEntry& entry, const std::string& folder, const std::string& fileName,
                     unsigned mode = 0755, const std::string& trustTool = "gio",
                     SpawnOutput toolOutput = SpawnOutput::Inherited);

struct GameShortcuts {
    UserDirsEnvironment env = ProcessUserDirsEnvironment();
    GameStartSettings gameStart;  // the runner and prefix the entries start the game with
    std::string comment;          // the entries' comment, in the window's language
    std::string trustTool = "gio";
};

// What CreateDesktopShortcut made.
struct ShortcutsMade {
    bool desktop = false;
    bool menu = false;
    std::string icon;  // the Icon value written
};

// Puts "Vantora Online.desktop" into the user's desktop folder (when the user has one) and
// "com.quennel.VantoraOnline.desktop" into "<data home>/applications", both starting
// installFolder/play.exe the way Play does, with the launcher's own icon installed into the
// user's icon theme (kDefaultGameIcon when it has none). A Windows launcher is made executable,
// as the entries' TryExec requires. Writes "创建成功" to `console` (empty: standard output) when
// the desktop entry is made; `log` gets a line for what could not be made and why.
ShortcutsMade CreateDesktopShortcut(const std::string& installFolder,
                                    const GameShortcuts& shortcuts, const ConsoleSink& console = {},
                                    const std::function<void(const std::string&)>& log = {});

}  // namespace enqx
