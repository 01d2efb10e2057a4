// Starting programs: the first moments of a start told apart (running, ended well, failed, not
// started), a run to its end bounded in time, and the variables set on top of the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using std::chrono::milliseconds;

// Writes a shell script, marks it executable and returns its path so that it can serve as the
// program to start.
std::string Script(const test::TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    test::WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(Spawn, StartAndWatchTellsTheFirstMomentsApart) {
    test::TempDir dir;
    const struct {
        const char* body;  // nullptr: no program at all
        StartCheck check;
        int status;
    } cases[] = {
        {"exit 0\n", StartCheck::EndedWell, 0},        {"exit 3\n", StartCheck::Failed, 3},
        {"kill -9 $$\n", StartCheck::Failed, 128 + 9}, {"sleep 5\n", StartCheck::Running, 0},
        {nullptr, StartCheck::NotStarted, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "(missing)");
        const std::string program = c.body ? Script(dir, "p", c.body) : dir / "missing";
        const StartWatch watch =
            StartAndWatch({program, {}, {}, "", SpawnOutput::Discarded},
                          milliseconds(c.check == StartCheck::Running ? 300 : 5000));
        EXPECT_EQ(watch.check, c.check);
        EXPECT_EQ(watch.status, c.status);
    }
}

TEST(Spawn, TheProgramGetsItsFolderArgumentsAndVariablesOnTopOfTheEnvironment) {
    test::TempDir dir;
    ::setenv("ENQX_SPAWN_KEPT", "kept", 1);
    ::setenv("ENQX_SPAWN_REPLACED", "old", 1);
    const std::string out = dir / "out";
    const std::string program = Script(
        dir, "p",
        "echo \"$(pwd)|$#|$1|$ENQX_SPAWN_KEPT|$ENQX_SPAWN_REPLACED|$ENQX_NEW\" > " + out + "\n");
    // The fields are program, arguments, variables added, working folder and output handling; the
    // added pair overrides the inherited value, and "x=y" shows that a value may contain '='.
    const ProgramStart start{program,
                             {"a b"},
                             {{"ENQX_SPAWN_REPLACED", "new"}, {"ENQX_NEW", "x=y"}},
                             dir.path(),
                             SpawnOutput::Inherited};
    EXPECT_EQ(RunToEnd(start, std::chrono::seconds(10)), 0);
    ::unsetenv("ENQX_SPAWN_KEPT");
    ::unsetenv("ENQX_SPAWN_REPLACED");
    // $# is 1, so "a b" reaches the script as one argument, not split at the space, and pwd shows
    // the working folder was used.
    EXPECT_EQ(test::ReadFile(out), dir.path() + "|1|a b|kept|new|x=y\n");
}

TEST(Spawn, RunToEndGivesTheStatusAndKillsWhatTakesTooLong) {
    test::TempDir dir;
    EXPECT_EQ(RunToEnd({Script(dir, "a", "exit 7\n"), {}, {}, "", SpawnOutput::Discarded},
                       std::chrono::seconds(10)),
              7);
    // A program that cannot be started gives no status at all, not an exit code.
    EXPECT_EQ(
        RunToEnd({dir / "missing", {}, {}, "", SpawnOutput::Discarded}, std::chrono::seconds(10)),
        std::nullopt);
    // The whole group goes: the child the script left behind does not write its file.
    const std::string late = dir / "late";
    // The 200 ms limit runs out during "sleep 30", so the run is killed and gives no status.
    EXPECT_EQ(RunToEnd({Script(dir, "b", "(sleep 1; touch " + late + ") &\nsleep 30\n"),
                        {},
                        {},
                        "",
                        SpawnOutput::Discarded},
                       milliseconds(200)),
              std::nullopt);
    // The stop flag is already set before the start, so the run ends without a status long before
    // its 30-second limit.
    StopFlag stop{1};
    EXPECT_EQ(RunToEnd({Script(dir, "c", "sleep 30\n"), {}, {}, "", SpawnOutput::Discarded},
                       std::chrono::seconds(30), &stop),
              std::nullopt);
    ::sleep(2);
    // After two seconds, past the background child's one-second delay, its file is still absent:
    // the child was killed with the script.
    EXPECT_NE(::access(late.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace enqx
