// Starting other programs without a shell, with the installer's own environment.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/stop_flag.h"

namespace enqx {

// Where a started program's standard output goes: the installer's own, nowhere (/dev/null), or
// the installer's standard error. A front end that keeps its standard output for its own lines
// must not hand it to a program that may outlive it and keep writing.
enum class SpawnOutput { Inherited, Discarded, ToStandardError };

// A program to start. A program name without "/" is looked up on PATH. `environment` is set on
// top of the installer's own environment (a name given there replaces the installer's value).
// An empty `workingFolder` keeps the installer's current folder.
struct ProgramStart {
    std::string program;
    std::vector<std::string> args;  // after argv[0], which is `program` itself
    std::vector<std::pair<std::string, std::string>> environment;
    std::string workingFolder;
    SpawnOutput output = SpawnOutput::Inherited;
    bool discardErrors = false;  // its standard error goes to /dev/null
};

// Starts `program` with the arguments `args` (argv[0] is `program` itself) and does not wait for
// it; a helper thread reaps it when it ends, so no zombie stays behind. A program name without
// "/" is looked up on PATH. An empty `workingFolder` keeps the installer's current folder.
// False when the program could not be started (missing, not executable, folder missing).
// `discardErrors`: its standard error goes to /dev/null too.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder = "",
                   SpawnOutput output = SpawnOutput::Inherited, bool discardErrors = false);

// What became of a program in its first moments.
enum class StartCheck {
    NotStarted,  // it could not be started at all (missing, not executable, folder missing)
    Running,     // it still ran when the watch ended; it is left to run and reaped when it ends
    EndedWell,   // it ended with status 0 within the watch
    Failed,      // it ended with another status, or was killed, within the watch
};

struct StartWatch {
    StartCheck check = StartCheck::NotStarted;
    int status = 0;  // the exit status, or 128 + the signal that ended it (Failed)
};

// Starts the program and watches it for `window`, or until `stop` is raised (then Running).
StartWatch StartAndWatch(const ProgramStart& start, std::chrono::milliseconds window,
                         const StopFlag* stop = nullptr);

// Runs the program to its end in a process group of its own and returns its exit status (or 128
// + the signal that ended it). Nothing when it could not be started, or when it took longer than
// `limit` or `stop` was raised: its whole process group is then killed.
std::optional<int> RunToEnd(const ProgramStart& start, std::chrono::milliseconds limit,
                            const StopFlag* stop = nullptr);

}  // namespace enqx
