// Where the program writes the files it keeps for itself: the working folder (and so the crash
// dump), the unpacked configuration and language files, and the progress record. A build run from
// its build folder keeps them where the original does (the program's folder, the download
// folder). An installed program never writes beside itself (under /usr): it keeps them in the
// user's XDG state folder, "enqx" in $XDG_STATE_HOME (~/.local/state when that is not set).
#pragma once

#include <optional>
#include <string>

namespace enqx {

// The environment the lookup reads, passed in so that callers and tests choose it.
struct StateEnvironment {
    std::string home;       // $HOME
    std::string stateHome;  // $XDG_STATE_HOME; empty or relative means $HOME/.local/state
};

// HOME and XDG_STATE_HOME of the running process (HOME through HomeFolder()).
StateEnvironment ProcessStateEnvironment();

// True when `programFolder` (with its trailing "/") is where a package installs programs: a
// "bin/" folder or a "lib/enqx/" folder of an installation prefix; or a folder the user cannot
// write. A build folder is none of these.
bool IsInstalledProgramFolder(const std::string& programFolder);

// The user's state folder for this program, "<state home>/enqx/" with its trailing "/". The
// missing folders are made with mode 0700. Nothing when it cannot be made, or when what is there
// is not a folder of the user's (a link, another user's folder); one that others can write is
// made private first.
std::optional<std::string> UserStateFolder(const StateEnvironment& env);

// The user's state folder (UserStateFolder) for an installed program; nothing for a program run
// in place, or when the state folder cannot be had.
std::optional<std::string> InstalledStateFolder(const std::string& programFolder,
                                                const StateEnvironment& env);

// The folder the program writes its own files into, with its trailing "/": the program folder
// for a program run in place, the user's state folder for an installed one. Nothing when an
// installed program cannot have its state folder (another user's, a link, a file): it never
// falls back to its program folder, whose files every user of the machine shares.
std::optional<std::string> OwnFilesFolder(const std::string& programFolder,
                                          const StateEnvironment& env);

}  // namespace enqx
