// enqx-release COMMAND [ARGUMENTS]: runs one subcommand of the release publisher's companion.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"

namespace enqx::release {
namespace {

// The help lists commands in this order, and Dispatch picks the first whose name equals the
// argument exactly.
const Command* const kCommands[] = {&kBuildCommand,    &kVerifyCommand, &kKeygenCommand,
                                    &kSignCommand,     &kUnpackCommand, &kHashCommand,
                                    &kChecklistCommand};

void PrintHelp(std::FILE* out) {
    std::fputs(
        "Usage: enqx-release COMMAND [ARGUMENTS]\n"
        "\n"
        "The release publisher's companion of the EnQx downloader.\n"
        "\n"
        "Commands:\n",
        out);
    for (const Command* command : kCommands)
        std::fprintf(out, "  %s %s\n%s\n", command->name, command->arguments, command->help);
    std::fputs(
        "  --help\n"
        "      Show this help.\n"
        "\n"
        "Exit status: 0 on success, 1 when a file cannot be read or the output cannot be\n"
        "written (or, for verify, does not match), 2 on a usage error.\n",
        out);
}

// Returns the exit status of the command that ran. With no command, help goes to standard error
// and the result is a usage error.
int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    const std::string_view name = argv[1];
    // Any of the three help forms prints to standard output and succeeds.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return kExitOk;
    }
    for (const Command* command : kCommands) {
        if (name == command->name)
            return command->run(std::vector<std::string>(argv + 2, argv + argc));
    }
    Complain("unknown command '" + std::string(name) + "' (see enqx-release --help)");
    return kExitUsage;
}

}  // namespace

void Complain(const std::string& message) {
    std::fprintf(stderr, "enqx-release: %s\n", message.c_str());
}

void ComplainUnreadable(const std::string& path) {
    // The message uses errno as the caller left it, so callers clear errno before the failing
    // read.
    Complain("cannot read " + path + ": " + std::strerror(errno));
}

// Prints the message, then the command's own synopsis, and returns the usage status, so a command
// can simply return this call.
int UsageError(const Command& command, const std::string& message) {
    Complain(message);
    std::fprintf(stderr, "Usage: enqx-release %s %s\n", command.name, command.arguments);
    return kExitUsage;
}

}  // namespace enqx::release

int main(int argc, char** argv) {
    using namespace enqx::release;
    int status = Dispatch(argc, argv);
    // Standard output is flushed before exit so that a failed write, such as a full disk or a
    // closed pipe, turns success into failure. ferror also catches errors from earlier writes that
    // the flush alone would not report.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(std::string("cannot write the output: ") + std::strerror(errno));
        status = kExitFailed;
    }
    return status;
}
