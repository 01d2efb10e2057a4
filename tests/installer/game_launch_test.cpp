// The Play command starts install folder/play.exe directly, in the install folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "installer/game_launch.h"
#include "script_program.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

TEST(LauncherPath, JoinsTheFolderWithOneSlash) {
    EXPECT_EQ(LauncherPath("/games/Vantora Online/"), "/games/Vantora Online/play.exe");
    EXPECT_EQ(LauncherPath("/games/Vantora Online"), "/games/Vantora Online/play.exe");
    EXPECT_EQ(LauncherPath("/games//a///"), "/games/a/play.exe");
}

TEST(LaunchGame, RunsPlayExeInTheInstallFolderWithTheInstallersEnvironment) {
    test::TempDir root;
    const std::string folder = root / "Vantora Online $x";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string report = root / "report";
    test::WriteScript(folder + "/play.exe",
                      test::WriteWholeLine(report, "pwd; echo \"$0\"; echo \"$HOME\"; echo $#"));

    ASSERT_TRUE(LaunchGame(folder + "/"));

    const char* home = std::getenv("HOME");
    EXPECT_EQ(test::AwaitFile(report),
              folder + "\n" + folder + "/play.exe\n" + (home ? home : "") + "\n0\n");
}

TEST(LaunchGame, MissingOrUnrunnableLauncherIsAQuietFalse) {
    test::TempDir root;
    EXPECT_FALSE(LaunchGame(root.path() + "/"));
    EXPECT_FALSE(LaunchGame(root / "no such folder/"));
    test::WriteFile(root / "play.exe", "not a program");
    EXPECT_FALSE(LaunchGame(root.path()));
}

// A front end that keeps its standard output for itself sends the launcher's elsewhere: the
// launcher may go on writing long after the front end has ended.
TEST(LaunchGame, TheLaunchersStandardOutputGoesWhereItIsSent) {
    const struct {
        SpawnOutput output;
        bool onOut;
        bool onErr;
    } cases[] = {{SpawnOutput::Inherited, true, false},
                 {SpawnOutput::Discarded, false, false},
                 {SpawnOutput::ToStandardError, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.output));
        test::TempDir root;
        const std::string report = root / "report";
        test::WriteScript(root / "play.exe", "echo 'the launcher speaks'\n" +
                                                 test::WriteWholeLine(report, "echo done"));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool started = LaunchGame(root.path(), c.output);
        const std::string done = test::AwaitFile(report);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        ASSERT_EQ(done, "done\n");
        EXPECT_EQ(out.find("the launcher speaks") != std::string::npos, c.onOut) << out;
        EXPECT_EQ(err.find("the launcher speaks") != std::string::npos, c.onErr) << err;
    }
}

}  // namespace
}  // namespace enqx
