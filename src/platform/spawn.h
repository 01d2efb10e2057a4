// Starting other programs without a shell, with the installer's own environment.
#pragma once

#include <string>
#include <vector>

namespace enqx {

// Where a started program's standard output goes: the installer's own, nowhere (/dev/null), or
// the installer's standard error. A front end that keeps its standard output for its own lines
// must not hand it to a program that may outlive it and keep writing.
enum class SpawnOutput { Inherited, Discarded, ToStandardError };

// Starts `program` with the arguments `args` (argv[0] is `program` itself) and does not wait for
// it; a helper thread reaps it when it ends, so no zombie stays behind. A program name without
// "/" is looked up on PATH. An empty `workingFolder` keeps the installer's current folder.
// False when the program could not be started (missing, not executable, folder missing).
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder = "",
                   SpawnOutput output = SpawnOutput::Inherited);

}  // namespace enqx
