// enqx-fetch run as an operator runs it, against nginx and a scripted TLS server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/nginx_fixture.h"
#include "support/run_tool.h"
#include "support/script_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace enqx {
namespace {

using test::ReadFile;
using test::RunTool;
using test::TempDir;
using test::ToolRun;
using test::WriteFile;

TEST(FetchTool, DownloadsEveryUrlAndPrintsTheEngineLines) {
    TempDir root, out;
    WriteFile(root / "a.bin", std::string(300000, 'a'));
    WriteFile(root / "b.bin", std::string(1000, 'b'));
    test::NginxFixture nginx(root.path());
    for (const char* option : {"", "--window"}) {
        SCOPED_TRACE(option);
        // For the empty option, *option is the terminating zero, which picks the "plain" folder
        // and leaves the argument list unchanged.
        const std::string folder = out / (*option ? "window" : "plain");
        std::vector<std::string> args = {folder, nginx.BaseUrl() + "a.bin",
                                         nginx.BaseUrl(2) + "b.bin"};
        // Options precede the folder, so the option goes to the front of the list.
        if (*option)
            args.insert(args.begin(), option);
        const ToolRun run = RunTool(ENQX_FETCH_TOOL, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(folder + "/a.bin"), ReadFile(root / "a.bin"));
        EXPECT_EQ(ReadFile(folder + "/b.bin"), ReadFile(root / "b.bin"));
        // The tool prints engine lines. One naming the temporary ".rj!" file with 300000 and 100
        // must appear for the 300000-byte file.
        EXPECT_NE(run.out.find(folder + "/a.bin.rj!, 300000, 100\n"), std::string::npos) << run.out;
    }
}

TEST(FetchTool, SegmentedTakesTheUrlsAsMirrorsOfOneFile) {
    std::string body(200000, '\0');
    // Mixing i*7 with i/509 keeps the content from repeating on a short period, so a range written
    // at the wrong offset would not compare equal.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + i / 509);
    std::vector<std::unique_ptr<test::ScriptServer>> mirrors;
    // Two servers on distinct loopback addresses serve the same body, acting as two mirrors of one
    // file.
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        mirrors.push_back(std::make_unique<test::ScriptServer>(
            test::FileHandler({{"/f/enqx.7z", test::FileReply(body)}}),
            test::ScriptServer::Options{.address = address}));
    }
    TempDir out;
    const ToolRun run =
        RunTool(ENQX_FETCH_TOOL, {"--segmented", "--window", out.path(),
                                  mirrors[0]->Url("/f/enqx.7z"), mirrors[1]->Url("/f/enqx.7z")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(out / "enqx.7z"), body);
    // Each mirror served a part of the one file.
    for (const auto& mirror : mirrors) {
        const auto received = mirror->Received();
        // A request with a Range header shows this mirror was asked for part of the file rather
        // than all of it.
        EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const std::string& bytes) {
            return bytes.find("Range: bytes=") != std::string::npos;
        }));
    }
}

TEST(FetchTool, FailureAndUsageErrorsExitWithOne) {
    TempDir root, out;
    WriteFile(root / "keep", "");
    test::NginxFixture nginx(root.path());
    // A missing remote file fails when its length is asked for, giving status 1 and the engine's
    // error line.
    const ToolRun missing = RunTool(ENQX_FETCH_TOOL, {out.path(), nginx.BaseUrl() + "none.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("get remote file length error"), std::string::npos) << missing.out;
    // A folder with no URL is a usage error, as is an unknown option. Both also give status 1.
    EXPECT_EQ(RunTool(ENQX_FETCH_TOOL, {out.path()}).status, 1);
    EXPECT_EQ(RunTool(ENQX_FETCH_TOOL, {"--bogus", out.path(), nginx.BaseUrl()}).status, 1);
    // --help explains every option and the exit statuses on standard output.
    const ToolRun help = RunTool(ENQX_FETCH_TOOL, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--segmented", "--window", "Exit status", "resumes"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// Spawns the tool directly rather than through RunTool, so the test has its pid and can send
// SIGINT mid-download.
TEST(FetchTool, InterruptStopsTheTaskAndKeepsThePartialFile) {
    const std::string body(100000, 'z');
    test::FileReply reply(body);
    // The server sends 40000 of the 100000 bytes and then stalls, keeping the download open until
    // the interrupt.
    reply.stallAfter = 40000;
    test::ScriptServer server(test::FileHandler({{"/f.bin", reply}}), {.tls = true});
    TempDir out, logs;
    const std::string url = server.Url("/f.bin");
    std::vector<std::string> args = {"enqx-fetch", out.path(), url};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error go to files, so the loop below can poll the tool's output while it
    // runs.
    posix_spawn_file_actions_addopen(&actions, 1, (logs / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (logs / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ENQX_FETCH_TOOL, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Interrupt once the server has sent the first bytes of the file and stalls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds for a line reporting 40000 bytes. On timeout the signal is sent
    // anyway and the assertions report what happened.
    while (ReadFile(logs / "out").find(", 40000, ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // An interrupted task exits with 2, distinct from the 1 of a failed one.
    EXPECT_EQ(WEXITSTATUS(status), 2) << ReadFile(logs / "err");
    // The partial file holds exactly the bytes received, and the final name is never created.
    EXPECT_EQ(ReadFile(out / "f.bin.rj!"), body.substr(0, 40000));
    EXPECT_FALSE(std::filesystem::exists(out / "f.bin"));
}

}  // namespace
}  // namespace enqx
