/*
 * Starts programs with posix_spawn and follows them by polling waitpid. Spawn builds the argument
 * array, the environment array and the file actions from a ProgramStart. SpawnDetached hands the
 * child to a reaper thread at once. StartAndWatch waits up to a window and hands a still running
 * child to that thread. RunToEnd waits up to a limit, then kills the child's whole process group
 * and reaps it.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace enqx {

namespace {

// How often a watched program is looked at.
constexpr std::chrono::milliseconds kPollInterval{10};

class FileActions {
  public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

void ReapLater(pid_t pid) {
    std::thread([pid] {
        // Retries on EINTR so the child is reaped and leaves no zombie; the thread is detached, so
        // nothing waits for it.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The installer's environment with `overrides` set on top, as "NAME=value" texts.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // The name is the text up to the first '='; an overridden entry is dropped here and its
        // new value appended after the rest, so PATH=/bin and LANG=C with LANG overridden to de
        // give PATH=/bin, LANG=de.
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [overrideName, value] : overrides)
            replaced = replaced || overrideName == name;
        if (!replaced)
            entries.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        entries.push_back(name + "=" + value);
    return entries;
}

// The process id of the started program, or nothing.
std::optional<pid_t> Spawn(const ProgramStart& start, bool ownProcessGroup) {
    std::vector<char*> argv;
    // The pointers refer to the strings of `start`, which outlive the spawn call below.
    argv.push_back(const_cast<char*>(start.program.c_str()));
    for (const std::string& arg : start.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    std::vector<char*> envp;
    // Without overrides the installer's environ is passed as it is; `environment` owns the strings
    // that envp points into until the spawn.
    if (!start.environment.empty()) {
        environment = EnvironmentWith(start.environment);
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    FileActions actions;
    if (!start.workingFolder.empty() &&
        ::posix_spawn_file_actions_addchdir_np(actions.get(), start.workingFolder.c_str()) != 0)
        return std::nullopt;
    if (start.output == SpawnOutput::Discarded &&
        ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY,
                                           0) != 0)
        return std::nullopt;
    // The actions run in this order in the child, so with ToStandardError and discardErrors the
    // output still gets a copy of the installer's standard error, taken before standard error is
    // pointed at /dev/null.
    if (start.output == SpawnOutput::ToStandardError &&
        ::posix_spawn_file_actions_adddup2(actions.get(), STDERR_FILENO, STDOUT_FILENO) != 0)
        return std::nullopt;
    if (start.discardErrors && ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO,
                                                                  "/dev/null", O_WRONLY, 0) != 0)
        return std::nullopt;
    SpawnAttributes attributes;
    // Process group 0 makes the child lead a new group whose id is its pid, which is what
    // kill(-pid) in RunToEnd reaches.
    if (ownProcessGroup && (::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP) ||
                            ::posix_spawnattr_setpgroup(attributes.get(), 0)))
        return std::nullopt;

    pid_t pid = 0;
    char** const env = envp.empty() ? environ : envp.data();
    const bool searchPath = start.program.find('/') == std::string::npos;
    // posix_spawn reports failure as its return value, not through errno.
    const int error = searchPath ? ::posix_spawnp(&pid, start.program.c_str(), actions.get(),
                                                  attributes.get(), argv.data(), env)
                                 : ::posix_spawn(&pid, start.program.c_str(), actions.get(),
                                                 attributes.get(), argv.data(), env);
    if (error != 0)
        return std::nullopt;
    return pid;
}

int StatusOf(int waitStatus) {
    // A program killed by SIGKILL (9) gives 137.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The wait status once `pid` has ended, or nothing while it runs.
std::optional<int> EndedStatus(pid_t pid) {
    int waitStatus = 0;
    pid_t ended = 0;
    do {
        ended = ::waitpid(pid, &waitStatus, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == pid)
        return waitStatus;
    // Reaped elsewhere (a handler that reaps every child): nothing more can be known; count it
    // as ended well rather than waiting for ever.
    if (ended < 0)
        return 0;
    return std::nullopt;
}

bool Stopped(const StopFlag* stop) {
    return stop && stop->load() != 0;
}

// The status of `pid` once it has ended (its exit status, or 128 + the signal), or nothing when
// it still runs after `limit` or once `stop` is raised.
std::optional<int> WaitForEnd(pid_t pid, std::chrono::milliseconds limit, const StopFlag* stop) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The status is looked at before the clock, so a limit of zero still gives one look at a
        // program that has already ended.
        if (const std::optional<int> waitStatus = EndedStatus(pid))
            return StatusOf(*waitStatus);
        if (std::chrono::steady_clock::now() >= end || Stopped(stop))
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder, SpawnOutput output, bool discardErrors) {
    ProgramStart start{program, args, {}, workingFolder, output};
    start.discardErrors = discardErrors;
    const std::optional<pid_t> pid = Spawn(start, false);
    if (!pid)
        return false;
    ReapLater(*pid);
    return true;
}

StartWatch StartAndWatch(const ProgramStart& start, std::chrono::milliseconds window,
                         const StopFlag* stop) {
    const std::optional<pid_t> pid = Spawn(start, false);
    if (!pid)
        return {StartCheck::NotStarted, 0};
    if (const std::optional<int> status = WaitForEnd(*pid, window, stop))
        return {*status == 0 ? StartCheck::EndedWell : StartCheck::Failed, *status};
    // The program is not killed when the window ends; only its reaping is handed to a thread.
    ReapLater(*pid);
    return {StartCheck::Running, 0};
}

std::optional<int> RunToEnd(const ProgramStart& start, std::chrono::milliseconds limit,
                            const StopFlag* stop) {
    const std::optional<pid_t> pid = Spawn(start, true);
    if (!pid)
        return std::nullopt;
    if (const std::optional<int> status = WaitForEnd(*pid, limit, stop))
        return status;
    ::kill(-*pid, SIGKILL);
    // After SIGKILL went to the whole group, so that programs the child started in it end too,
    // this blocking wait reaps the child so no zombie stays.
    while (::waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

}  // namespace enqx
