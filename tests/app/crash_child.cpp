#include "crash_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/crash_dump.h"

extern char** environ;

namespace enqx::test {

namespace {

// No inlining and no clones (lldb 14 loses the name of a GCC clone), so that each appears in a
// backtrace under its own name.
[[gnu::noipa, gnu::no_sanitize("undefined")]] void CrashByNullWrite() {
    volatile char marker[sizeof kStackMarker];
    for (size_t i = 0; i < sizeof kStackMarker; ++i)
        marker[i] = kStackMarker[i];
    // A volatile pointer to volatile: the compiler can neither see the null (and trap instead)
    // nor drop the store.
    volatile int* volatile target = nullptr;
    *target = static_cast<int>(marker[0]);
}

[[gnu::noipa]] int CrashByStackOverflow(int depth) {
    volatile char frame[512];
    if (depth < 0)  // never: the stack runs out first
        return 0;
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return CrashByStackOverflow(depth + 1) + frame[0];
}

[[gnu::noipa]] void CrashByAbort() {
    std::abort();
}

[[gnu::noipa]] void CrashOnSecondThread() {
    std::thread worker([] { CrashByNullWrite(); });
    worker.join();
}

[[noreturn]] void Crash(const char* kind) {
    InstallCrashDumpHandler();
    if (std::strcmp(kind, kNullWrite) == 0)
        CrashByNullWrite();
    else if (std::strcmp(kind, kStackOverflow) == 0)
        CrashByStackOverflow(0);
    else if (std::strcmp(kind, kAbort) == 0)
        CrashByAbort();
    else if (std::strcmp(kind, kThreadNullWrite) == 0)
        CrashOnSecondThread();
    else if (std::strncmp(kind, "raise:", 6) == 0)
        std::raise(std::atoi(kind + 6));
    ::_exit(99);  // no crash happened
}

// Runs before main, so a crash child never reaches the test framework.
const bool crashChild = [] {
    if (const char* kind = std::getenv(kCrashChildVariable))
        Crash(kind);
    return false;
}();

}  // namespace

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

ChildEnd RunCrashChild(const std::string& kind, const std::string& folder, bool removeFolder) {
    const std::string program = SelfPath();
    const std::string setting = std::string(kCrashChildVariable) + "=" + kind;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(const_cast<char*>(setting.c_str()));
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};

    int errors[2];
    ChildEnd end;
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return end;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        if (::chdir(folder.c_str()) != 0 || (removeFolder && ::rmdir(folder.c_str()) != 0))
            ::_exit(98);
        ::execve(program.c_str(), arguments, environment.data());
        ::_exit(97);
    }
    end.pid = pid;
    ::close(errors[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(errors[0], buffer, sizeof buffer)) != 0) {
        if (n > 0)
            end.errorOutput.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        end.killSignal = WTERMSIG(status);
    return end;
}

}  // namespace enqx::test
