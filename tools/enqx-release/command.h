// A subcommand of enqx-release. Each lives in its own file and is listed in main.cpp.
#pragma once

#include <string>
#include <vector>

namespace enqx::release {

// Exit statuses of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written, or did not match
inline constexpr int kExitUsage = 2;

struct Command {
    const char* name;
    const char* arguments;  // for the usage line, for example "FILE..."
    const char* help;       // what it does; lines indented for the command list
    int (*run)(const std::vector<std::string>& arguments);
};

extern const Command kHashCommand;
extern const Command kChecklistCommand;
extern const Command kBuildCommand;
extern const Command kUnpackCommand;
extern const Command kVerifyCommand;
extern const Command kKeygenCommand;
extern const Command kSignCommand;

// Prints "enqx-release: <message>" on standard error.
void Complain(const std::string& message);

// Complains that `path` cannot be read, with the reason errno gives.
void ComplainUnreadable(const std::string& path);

// Complains about the arguments of `command` and names its usage; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);

}  // namespace enqx::release
