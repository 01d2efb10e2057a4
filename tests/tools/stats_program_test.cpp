// The enqx-stats program itself: settings file, chosen port, signals and its summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "raw_client.h"
#include "report/event_json.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

// posix_spawn is handed the test's own environment through this global, so the program sees the
// same variables as the test.
extern char** environ;

namespace enqx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A pid of -1 means nothing was started; both descriptors stay -1 when the pipes could not be
// made.
struct Program {
    pid_t pid = -1;
    int out = -1;  // standard output
    int err = -1;  // standard error
};

// Starts the program with its standard output and error on pipes. The pipes are close-on-exec, so
// the child keeps only the copies placed on descriptors 1 and 2. The parent then closes the write
// ends, so reads see end of file once the child is gone.
Program StartStats(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // argv[0] is the program's own path; the pointers stay valid only as long as `args` does,
    // which covers the spawn.
    std::vector<char*> argv{const_cast<char*>(ENQX_STATS_PROGRAM)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Program program;
    if (posix_spawn(&program.pid, ENQX_STATS_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
        program.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    program.out = out[0];
    program.err = err[0];
    return program;
}

// Reads one byte at a time so nothing past the newline is taken from the pipe. It stops early on
// end of file or a read error and returns what it has.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string ReadAll(int fd) {
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

// Drains standard error before waiting. A child blocked on a full pipe would otherwise never exit,
// and waitpid would hang. Returns the exit code, or -1 when a signal ended the program.
int Finish(Program& program, std::string& err) {
    err = ReadAll(program.err);
    int status = 0;
    ::waitpid(program.pid, &status, 0);
    ::close(program.out);
    ::close(program.err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same key, secret and sign position as the receiver tests use, in the CRLF form of a settings
// file.
constexpr std::string_view kSettings =
    "[report]\r\nendpoint=http://127.0.0.1:1/pc/event\r\n"
    "appkey=0123456789ABCDEF0123456789ABCDEF\r\nsecret=FEDCBA9876543210FEDCBA9876543210\r\n"
    "signpos=7\r\n";

TEST(StatsProgram, ServesOnTheChosenPortUntilTerminated) {
    TempDir dir;
    WriteFile(dir / "report.ini", std::string(kSettings));
    Program program = StartStats(
        {"--settings", dir / "report.ini", "--events", dir / "events.jsonl", "--port", "0"});
    ASSERT_GT(program.pid, 0);
    // With port 0 the system picks the port, and the first line of output is the only way to learn
    // it.
    const std::string line = ReadLine(program.out);
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
    const uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(23)));

    const ReportSettings settings = *ParseReportSettings(kSettings);
    const std::string body = BuildEventJson(kEventQuit, {{"version", "7"}}, "D");
    const std::string token = BuildToken(settings);
    // A leaner request than the installer's, without Accept or Host. The extra "\r\n" after the
    // headers is counted into Content-Length.
    const std::string request = "POST /pc/event HTTP/1.1\r\n_KW_TOKEN_: " + token +
                                "Content-Length: " + std::to_string(body.size() + 1) +
                                "\r\n\r\n\r\n" + body;
    EXPECT_EQ(test::SendRaw(port, request).rfind("HTTP/1.1 200", 0), 0u);
    // This refused GET is the "1 rejected" in the summary checked below.
    EXPECT_EQ(test::SendRaw(port, "GET / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 405", 0), 0u);

    ::kill(program.pid, SIGTERM);
    std::string err;
    EXPECT_EQ(Finish(program, err), 0);
    EXPECT_NE(err.find("1 accepted, 1 rejected"), std::string::npos) << err;
    // Only the accepted event reaches the events file.
    EXPECT_EQ(ReadFile(dir / "events.jsonl"), body);
}

// The secret is malformed, so the program must fail naming the field, never echoing its value.
TEST(StatsProgram, RefusesMalformedSettingsWithoutShowingThem) {
    TempDir dir;
    const std::string secret = "SECRETSECRETSECRET";
    WriteFile(dir / "report.ini",
              "[report]\r\nendpoint=http://127.0.0.1:1/pc/event\r\n"
              "appkey=0123456789ABCDEF0123456789ABCDEF\r\nsecret=" +
                  secret + "\r\nsignpos=7\r\n");
    const test::ToolRun run = test::RunTool(
        ENQX_STATS_PROGRAM, {"--settings", dir / "report.ini", "--events", dir / "events.jsonl"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"secret\""), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
    // A flag without its value is a usage error (status 2), apart from bad settings (status 1).
    EXPECT_EQ(test::RunTool(ENQX_STATS_PROGRAM, {"--port"}).status, 2);
}

}  // namespace
}  // namespace enqx
