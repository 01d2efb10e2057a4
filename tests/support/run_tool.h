// Runs a program with arguments (no shell) and collects its output and exit status.
#pragma once

#include <string>
#include <vector>

namespace enqx::test {

struct ToolRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace enqx::test
