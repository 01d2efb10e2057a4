// Starting the game's launcher "play.exe" from the install folder (the Play command).
#pragma once

#include <string>

#include "platform/spawn.h"

namespace enqx {

inline constexpr const char* kLauncherName = "play.exe";

// installFolder + "/" + "play.exe" with every run of "/" collapsed to one, so a folder given with
// its trailing "/" yields a clean path.
std::string LauncherPath(const std::string& installFolder);

// Starts the launcher without a shell, with the installer's environment, in the install folder,
// and does not wait for it. Nothing is reported to the user: a launcher that is missing or cannot
// run just returns false. The launcher's standard output goes where `output` says.
bool LaunchGame(const std::string& installFolder, SpawnOutput output = SpawnOutput::Inherited);

}  // namespace enqx
