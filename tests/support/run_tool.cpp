/*
 * Launches a program through posix_spawn with standard input from /dev/null and standard output
 * and error written to files in a private temporary folder. The environment passed in overrides
 * the test's own. Wait reaps the child and reads both files, and the destructor kills and reaps a
 * child that was never waited for. RunTool is construction followed directly by Wait.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string_view>

#include "support/temp_dir.h"

extern char** environ;

namespace enqx::test {

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments) {
    // Wait sets pid_ to -1, so the temporary's destructor kills nothing.
    return ToolProcess(program, arguments).Wait();
}

ToolProcess::ToolProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment)
    : dir_(std::make_unique<TempDir>()) {
    const std::string out = *dir_ / "out";
    const std::string err = *dir_ / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC starts each output file empty.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // The program path also serves as argv[0].
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The given entries replace the test's own of the same name.
    const auto given = [&environment](const char* entry) {
        // The name runs up to the first "="; an entry without one is taken whole.
        const std::string_view name(entry, std::strcspn(entry, "="));
        for (const std::string& replacement : environment) {
            // The comparison includes the "=", so "PATH" does not match an entry such as
            // "PATHX=...".
            if (replacement.compare(0, name.size() + 1, std::string(name) + "=") == 0)
                return true;
        }
        return false;
    };
    std::vector<char*> envp;
    // envp only points into environ and `environment`, which need to stay valid just until
    // posix_spawn returns.
    for (char** entry = environ; *entry; ++entry) {
        if (!given(*entry))
            envp.push_back(*entry);
    }
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so `program` must be a path. On failure pid_ stays -1:
    // started() is false and Wait leaves status at -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ToolProcess::~ToolProcess() {
    // The kill is followed by waitpid so that no zombie child is left behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ToolProcess::Signal(int signal) const {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

ToolRun ToolProcess::Wait() {
    ToolRun run;
    int status = 0;
    // Status is set only for a normal exit; a child ended by a signal, or a failed waitpid, leaves
    // -1.
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // After this, Signal and the destructor do nothing, whatever waitpid returned.
    pid_ = -1;
    run.out = ReadFile(*dir_ / "out");
    run.err = ReadFile(*dir_ / "err");
    return run;
}

std::string ToolProcess::Output() const {
    // The program may still be writing, so the result can end mid-line.
    return ReadFile(*dir_ / "out");
}

}  // namespace enqx::test
