// Running Windows programs on Linux: the runner (a Wine or Proton build) that starts them, and
// the prefix (the Windows folder tree and registry) each game gets for itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace enqx {

enum class RunnerKind { Wine, Proton };

struct Runner {
    RunnerKind kind = RunnerKind::Wine;
    // The wine program or Proton's "proton" script: a path, or "wine" to be found on PATH.
    std::string program;

    bool operator==(const Runner&) const = default;
};

// The runner a player's setting names: a Proton build (its folder, or its "proton" script), a
// Wine build (its folder with bin/wine, or the wine program itself) or a program found on PATH
// by name. Nothing when it names nothing that can be run.
std::optional<Runner> RunnerOfSetting(const std::string& setting, const std::string& pathVariable);

// The runner to use: the player's setting when there is one, else "wine" on PATH.
struct RunnerChoice {
    std::optional<Runner> runner;
    // When there is none: the player's setting names nothing runnable (true), or the setting is
    // empty and no wine is on PATH (false).
    bool settingUnusable = false;
};
RunnerChoice ChooseRunner(const std::string& setting, const std::string& pathVariable);

// The path of an executable `name` in the folders of `pathVariable`; nothing when none is there.
std::optional<std::string> FindOnPath(const std::string& name, const std::string& pathVariable);

// The process's PATH, or the C library's default search path when it is not set.
std::string ProcessPathVariable();

// What starts the Windows program `program` with `args` through `runner` in the prefix folder
// `prefix`, in `workingFolder`. Wine: wine PROGRAM ARGS with WINEPREFIX. Proton: proton run
// PROGRAM ARGS with its compatibility-data variables (the prefix is Proton's data folder, which
// holds the Wine prefix in "pfx"). The installer's environment is kept besides these.
ProgramStart RunnerStart(const Runner& runner, const std::string& prefix,
                         const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingFolder, SpawnOutput output);

// What makes the prefix (wineboot --init), without offering to download Wine's .NET and HTML
// add-ons: that question would hang a start without a display.
ProgramStart PrefixPreparation(const Runner& runner, const std::string& prefix, SpawnOutput output);

// True when the prefix has been made (its registry is there).
bool PrefixIsMade(const Runner& runner, const std::string& prefix);

}  // namespace enqx
