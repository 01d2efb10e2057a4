// Starting the game's launcher "play.exe" from the install folder (the Play command). The game is
// a Windows game: a launcher that is a Windows program runs through a runner (Wine, or a Proton
// build the player chose) in a prefix of the game's own; any other launcher runs directly.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop_folder.h"
#include "platform/spawn.h"
#include "platform/stop_flag.h"
#include "platform/windows_runner.h"

namespace enqx {

inline constexpr const char* kLauncherName = "play.exe";
// The game's prefix folder under "<data home>/enqx/prefixes/".
inline constexpr const char* kGamePrefixName = "vantora-online";
// The player's own settings, "<config home>/enqx/settings.ini": [game] runner=PATH.
inline constexpr const char* kPlayerSettingsName = "settings.ini";

// installFolder + "/" + "play.exe" with every run of "/" collapsed to one, so a folder given with
// its trailing "/" yields a clean path.
std::string LauncherPath(const std::string& installFolder);

// How the game is started.
struct GameStartSettings {
    // The player's runner (a Wine or Proton build, see RunnerOfSetting); empty: wine on PATH.
    std::string runner;
    // The game's prefix folder.
    std::string prefix;
    std::string pathVariable = ProcessPathVariable();
    // A launcher that has not failed within this time after its start counts as started.
    std::chrono::milliseconds firstSeconds{3000};
    // Making a prefix may take this long before it counts as failed.
    std::chrono::milliseconds prefixLimit{std::chrono::minutes(5)};
    // Where the launcher's standard output (and the runner's) goes.
    SpawnOutput output = SpawnOutput::Inherited;
};

// The player's settings file: "<config home>/enqx/settings.ini".
std::string PlayerSettingsPath(const UserDirsEnvironment& env);

// The settings of the player's folders: the runner from the player's settings file, the prefix
// "<data home>/enqx/prefixes/vantora-online".
GameStartSettings PlayerGameStartSettings(const UserDirsEnvironment& env);

enum class GameStartResult {
    Started,          // the launcher runs, or ended well, after its first seconds
    LauncherMissing,  // there is no launcher in the install folder
    LauncherFailed,   // the launcher could not be started or failed at once
    NoRunner,         // a Windows launcher, and no wine on PATH
    RunnerUnusable,   // a Windows launcher, and the player's runner names nothing runnable
    PrefixFailed,     // the game's prefix could not be made
    RunnerFailed,     // the runner could not start the launcher or failed at once
    Stopped,          // the installer is ending
};

struct GameStart {
    GameStartResult result = GameStartResult::Started;
    std::string runner;  // the runner used or named (a path), for the player's message
    int status = 0;      // the exit status of what failed at once
};

// Starts the launcher of `installFolder` and watches its first seconds. A Windows launcher runs
// through the runner, in the game's prefix, which is made first when it is not there yet
// (`preparing` is called then, before the wait of up to a minute). The launcher runs in the
// install folder, without arguments, with the installer's environment (and the runner's
// variables). `stop` ends the waits.
GameStart StartGame(const std::string& installFolder, const GameStartSettings& settings,
                    const std::function<void()>& preparing = {}, const StopFlag* stop = nullptr);

// The command line a desktop entry runs to start the game the same way, as separate arguments:
// the launcher itself, or "env" with the runner's variables, the runner and the launcher. With no
// usable runner yet, "wine" by name, so the entry works once Wine is installed.
std::vector<std::string> GameCommandLine(const std::string& installFolder,
                                         const GameStartSettings& settings);

}  // namespace enqx
