// The dump opens in lldb, which shows the crashing thread's stack down to the function that
// crashed. Skipped where lldb is not installed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/crash_dump.h"
#include "crash_child.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::TempDir;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

std::string FindLldb() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/lldb";
        // An empty PATH entry, from "::" or a trailing ':', is skipped instead of being tried as
        // "/lldb".
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // An empty result is what the tests treat as "lldb is not installed".
    return "";
}

// Runs lldb in batch mode with the given commands; its standard output and error together.
std::string RunLldb(const std::string& lldb, const std::vector<std::string>& commands) {
    // --no-lldbinit keeps a user's init file from changing the output, and --batch runs each -o
    // command in order and then quits.
    std::vector<std::string> words = {lldb, "--no-lldbinit", "--batch"};
    for (const std::string& command : commands) {
        words.push_back("-o");
        words.push_back(command);
    }
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "";
    const pid_t pid = ::fork();
    // In the child, stdout and stderr share one pipe, so RunLldb returns them interleaved as one
    // string. Exit code 127 means execv failed.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execv(lldb.c_str(), arguments.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    // Reading stops at end of file, which arrives only after the parent has closed its own write
    // end. EINTR is retried; any other error stops the read.
    while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return output;
}

struct LldbCase {
    const char* kind;
    const char* function;  // the crashing function the backtrace must name
    // The signal name that must follow "stop reason = signal " in lldb's output.
    const char* stopReason;
};

// Makes gtest name a failing case by its crash kind alone.
void PrintTo(const LldbCase& c, std::ostream* out) {
    *out << c.kind;
}

class CrashDumpInLldb : public ::testing::TestWithParam<LldbCase> {};

TEST_P(CrashDumpInLldb, BacktraceNamesTheCrashingFunction) {
    const std::string lldb = FindLldb();
    if (lldb.empty())
        GTEST_SKIP() << "lldb is not installed";
    TempDir folder;
    test::RunCrashChild(GetParam().kind, folder.path());
    const std::string dump = folder / kCrashDumpFileName;
    ASSERT_EQ(::access(dump.c_str(), R_OK), 0);

    // The core is opened with this test program named as its target, so symbols come from the
    // running binary.
    const std::string output =
        RunLldb(lldb, {"target create --core " + dump + " " + test::SelfPath(), "bt"});
    EXPECT_THAT(output, HasSubstr(std::string("stop reason = signal ") + GetParam().stopReason));
    // Any frame number matches, because the named function may sit below frames of library code it
    // called.
    EXPECT_THAT(output, ContainsRegex(std::string("frame #[0-9]+: .*") + GetParam().function))
        << output;
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDumpInLldb,
    ::testing::Values(LldbCase{test::kNullWrite, "CrashByNullWrite", "SIGSEGV"},
                      LldbCase{test::kStackOverflow, "CrashByStackOverflow", "SIGSEGV"},
                      LldbCase{test::kAbort, "CrashByAbort", "SIGABRT"},
                      LldbCase{test::kThreadNullWrite, "CrashByNullWrite", "SIGSEGV"}),
    [](const auto& test) {
        std::string name = test.param.kind;
        // Hyphens are dropped so the kind makes a valid gtest name: "thread-null-write" becomes
        // "threadnullwrite".
        std::erase(name, '-');
        return name;
    });

// Without the program named, lldb finds it (and its symbols) by the path and build id the
// dump's module list gives.
TEST(CrashDumpInLldb, FindsTheProgramFromTheModuleList) {
    const std::string lldb = FindLldb();
    if (lldb.empty())
        GTEST_SKIP() << "lldb is not installed";
    TempDir folder;
    test::RunCrashChild(test::kNullWrite, folder.path());
    const std::string dump = folder / kCrashDumpFileName;
    ASSERT_EQ(::access(dump.c_str(), R_OK), 0);
    const std::string output = RunLldb(lldb, {"target create --core " + dump, "bt"});
    // With no program named, the crashing function must still be frame #0, where the null write
    // faults.
    EXPECT_THAT(output, ContainsRegex("frame #0: .*CrashByNullWrite")) << output;
}

}  // namespace
}  // namespace enqx
