// Starting other programs without a shell, with the installer's own environment.
#pragma once

#include <string>
#include <vector>

namespace enqx {

// Starts `program` with the arguments `args` (argv[0] is `program` itself) and does not wait for
// it; a helper thread reaps it when it ends, so no zombie stays behind. A program name without
// "/" is looked up on PATH. An empty `workingFolder` keeps the installer's current folder.
// False when the program could not be started (missing, not executable, folder missing).
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder = "");

}  // namespace enqx
