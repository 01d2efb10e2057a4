// Runs a program with arguments (no shell) and collects its output and exit status.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace enqx::test {

class TempDir;

struct ToolRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments);

// A program running in the background, its output going to files, for tests that interrupt or
// kill it. `environment` entries ("NAME=value") are added to the test's own environment.
class ToolProcess {
  public:
    ToolProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {});
    // Kills the program if it still runs.
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void Signal(int signal) const;
    // Waits for the program to end.
    ToolRun Wait();
    // What it has written to standard output so far.
    std::string Output() const;

  private:
    std::unique_ptr<TempDir> dir_;
    pid_t pid_ = -1;
};

}  // namespace enqx::test
