// Play starts install folder/play.exe: a program of this system directly, a Windows program
// through its runner in the game's prefix (made first, once), and every way it can fail is told
// apart, never taken for a start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/game_launch.h"
#include "script_program.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(LauncherPath, JoinsTheFolderWithOneSlash) {
    EXPECT_EQ(LauncherPath("/games/Vantora Online/"), "/games/Vantora Online/play.exe");
    EXPECT_EQ(LauncherPath("/games/Vantora Online"), "/games/Vantora Online/play.exe");
    // Repeated slashes collapse, so /games//a/// gives /games/a/play.exe.
    EXPECT_EQ(LauncherPath("/games//a///"), "/games/a/play.exe");
}

// The smallest file the installer takes for a Windows program: its headers only.
std::string WindowsHeaders() {
    // The zero-filled buffer is just long enough for the header fields set below; every byte not
    // set stays zero.
    std::string bytes(0x80 + 24 + 240, '\0');
    bytes[0] = 'M', bytes[1] = 'Z', bytes[0x3C] = static_cast<char>(0x80);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x80 + 4] = 0x64, bytes[0x80 + 5] = static_cast<char>(0x86);
    bytes[0x80 + 20] = static_cast<char>(240);
    bytes[0x80 + 22] = 0x22;
    bytes[0x80 + 24] = 0x0b, bytes[0x80 + 25] = 0x02;
    bytes[0x80 + 24 + 68] = 3;
    return bytes;
}

// Puts the prefix under root's data folder and uses `path` as the PATH in which StartGame looks
// for wine.
GameStartSettings Settings(const test::TempDir& root, const std::string& path) {
    GameStartSettings settings;
    settings.prefix = root / "data/enqx/prefixes/vantora-online";
    settings.pathVariable = path;
    // 300 ms keeps each start short; the real wine test raises it to 3000 ms.
    settings.firstSeconds = milliseconds(300);
    return settings;
}

TEST(StartGame, RunsANativeLauncherInTheInstallFolderWithTheInstallersEnvironment) {
    test::TempDir root;
    // The space and the $ in the folder name check that the path reaches the launcher unchanged,
    // with no word splitting or expansion.
    const std::string folder = root / "Vantora Online $x";
    fs::create_directories(folder);
    const std::string report = root / "report";
    test::WriteScript(folder + "/play.exe",
                      test::WriteWholeLine(report, "pwd; echo \"$0\"; echo \"$HOME\"; echo $#"));

    bool prepared = false;
    // A native launcher needs no prefix, so the preparation callback must not run.
    const GameStart started =
        StartGame(folder + "/", Settings(root, ""), [&prepared] { prepared = true; });
    EXPECT_EQ(started.result, GameStartResult::Started);
    EXPECT_FALSE(prepared);
    const char* home = std::getenv("HOME");
    // The script reports its working folder, its own path, HOME from the installer's environment
    // and an argument count of 0.
    EXPECT_EQ(test::AwaitFile(report),
              folder + "\n" + folder + "/play.exe\n" + (home ? home : "") + "\n0\n");
}

// A runner that records how it was started: its arguments, folder and prefix, one line per start
// in `log`; "wineboot --init" makes the prefix. `launch` is what it does for the launcher.
void FakeWine(const std::string& path, const std::string& log, const std::string& launch) {
    fs::create_directories(fs::path(path).parent_path());
    // Each log line is working folder|arguments|WINEPREFIX|WINEDLLOVERRIDES. For wineboot, the
    // script makes the prefix folder with a system.reg and exits 0; for anything else it runs
    // `launch`.
    test::WriteScript(path, "echo \"$(pwd)|$*|$WINEPREFIX|$WINEDLLOVERRIDES\" >> '" + log +
                                "'\n"
                                "if [ \"$1\" = wineboot ]; then mkdir -p \"$WINEPREFIX\" && "
                                "touch \"$WINEPREFIX/system.reg\"; exit 0; fi\n" +
                                launch);
}

TEST(StartGame, RunsAWindowsLauncherThroughWineInTheGamesPrefixMadeOnce) {
    test::TempDir root;
    const std::string folder = root / "game";
    fs::create_directories(folder);
    test::WriteFile(folder + "/play.exe", WindowsHeaders());
    const std::string log = root / "wine.log";
    // sleep 5 keeps the fake launch running well beyond firstSeconds.
    FakeWine(root / "bin/wine", log, "sleep 5\n");
    const GameStartSettings settings = Settings(root, root / "bin");

    int prepared = 0;
    for (int start = 0; start < 2; ++start) {
        const GameStart started = StartGame(folder + "/", settings, [&prepared] { ++prepared; });
        EXPECT_EQ(started.result, GameStartResult::Started);
        EXPECT_EQ(started.runner, root / "bin/wine");
    }
    // There are two starts but one preparation: only the first start runs wineboot.
    EXPECT_EQ(prepared, 1);
    const std::string cwd = fs::current_path();
    // wineboot runs from the test's working folder with mscoree and mshtml overridden. Each launch
    // runs in the game folder with play.exe as its one argument and no overrides.
    EXPECT_EQ(test::ReadFile(log),
              cwd + "|wineboot --init|" + settings.prefix + "|mscoree,mshtml=\n" +  //
                  folder + "|" + folder + "/play.exe|" + settings.prefix + "|\n" +  //
                  folder + "|" + folder + "/play.exe|" + settings.prefix + "|\n");
}

TEST(StartGame, EveryFailureIsToldApartAndNoneIsAStart) {
    const struct {
        const char* what;
        bool launcher;        // play.exe is there
        bool windows;         // it is a Windows program (else a script that exits 9)
        const char* wine;     // the fake wine's launch line; nullptr: no wine on PATH
        bool prefixFails;     // wineboot fails
        const char* setting;  // the player's runner
        GameStartResult result;
        int status;
    } cases[] = {
        {"no launcher", false, true, "exit 0\n", false, "", GameStartResult::LauncherMissing, 0},
        {"a native launcher failing at once", true, false, nullptr, false, "",
         GameStartResult::LauncherFailed, 9},
        {"no wine", true, true, nullptr, false, "", GameStartResult::NoRunner, 0},
        {"a setting naming nothing", true, true, "exit 0\n", false, "/nowhere/proton",
         GameStartResult::RunnerUnusable, 0},
        {"a prefix that cannot be made", true, true, "exit 0\n", true, "",
         GameStartResult::PrefixFailed, 1},
        {"wine failing at once", true, true, "exit 53\n", false, "", GameStartResult::RunnerFailed,
         53},
        {"a launcher that ends well at once", true, true, "exit 0\n", false, "",
         GameStartResult::Started, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir root;
        const std::string folder = root / "game";
        fs::create_directories(folder);
        // With no launcher nothing is written, so the windows flag has no effect in that case.
        if (c.launcher && c.windows)
            test::WriteFile(folder + "/play.exe", WindowsHeaders());
        else if (c.launcher)
            test::WriteScript(folder + "/play.exe", "exit 9\n");
        if (c.wine)
            FakeWine(root / "bin/wine", root / "log", c.wine);
        // This is written after FakeWine so it replaces it: the runner exits 1 for wineboot, which
        // gives PrefixFailed with status 1.
        if (c.prefixFails)
            test::WriteScript(root / "bin/wine", "exit 1\n");
        GameStartSettings settings = Settings(root, root / "bin");
        // A setting that names nothing gives RunnerUnusable even though wine is on PATH, so the
        // setting wins over PATH.
        settings.runner = c.setting;
        const GameStart started = StartGame(folder, settings);
        EXPECT_EQ(started.result, c.result);
        // status carries the exit code of the program that failed (9 from the launcher, 53 from
        // wine, 1 from wineboot) and is 0 otherwise.
        EXPECT_EQ(started.status, c.status);
    }
}

TEST(StartGame, ThePlayersRunnerComesFromTheirSettingsFile) {
    test::TempDir home;
    fs::create_directories(home / ".config/enqx");
    // CRLF lines and spaces around = are accepted in the settings file.
    test::WriteFile(home / ".config/enqx/settings.ini", "[game]\r\nrunner = /opt/GE-Proton9\r\n");
    const GameStartSettings settings = PlayerGameStartSettings({home.path(), "", ""});
    EXPECT_EQ(settings.runner, "/opt/GE-Proton9");
    EXPECT_EQ(settings.prefix, home / ".local/share/enqx/prefixes/vantora-online");
    // A third field, here /data, replaces home/.local/share as the base of the prefix.
    EXPECT_EQ(PlayerGameStartSettings({home.path(), "", "/data"}).prefix,
              "/data/enqx/prefixes/vantora-online");
    // A home with no settings file gives no runner.
    EXPECT_EQ(PlayerGameStartSettings({home / "nobody", "", ""}).runner, "");
}

TEST(GameCommandLine, StartsTheGameAsPlayDoes) {
    test::TempDir root;
    fs::create_directories(root / "bin");
    test::WriteScript(root / "bin/wine", "exit 0\n");
    const GameStartSettings settings = Settings(root, root / "bin");
    test::WriteScript(root / "play.exe", "exit 0\n");
    // A native launcher is its own command line, and a trailing slash on the folder makes no
    // difference.
    EXPECT_THAT(GameCommandLine(root.path() + "/", settings),
                ::testing::ElementsAre(root / "play.exe"));
    test::WriteFile(root / "play.exe", WindowsHeaders());
    // A Windows launcher runs through env, so WINEPREFIX is set for the runner found on PATH.
    EXPECT_THAT(GameCommandLine(root.path(), settings),
                ::testing::ElementsAre("env", "WINEPREFIX=" + settings.prefix, root / "bin/wine",
                                       root / "play.exe"));
    // Without a runner yet: wine by name, found once the player installs it.
    EXPECT_THAT(
        GameCommandLine(root.path(), Settings(root, "")),
        ::testing::ElementsAre("env", "WINEPREFIX=" + settings.prefix, "wine", root / "play.exe"));
}

// The real thing: the sample launcher built with mingw-w64, run by Debian's wine.
TEST(StartGame, StartsARealWindowsLauncherUnderWine) {
    // Skips with the given reason when the wine tests cannot run here.
    if (const std::string why = test::WineTestsUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    test::TempDir root;
    // The shared prefix is already made, so StartGame must not prepare one.
    ASSERT_TRUE(test::UseSharedWinePrefix(root / "data"));
    const std::string folder = root / "Vantora Online";
    fs::create_directories(folder);
    fs::copy_file(test::SampleWindowsLauncher(), folder + "/play.exe");
    GameStartSettings settings = Settings(root, ProcessPathVariable());
    settings.firstSeconds = milliseconds(3000);
    settings.output = SpawnOutput::Discarded;
    bool prepared = false;
    const GameStart started = StartGame(folder + "/", settings, [&prepared] { prepared = true; });
    EXPECT_EQ(started.result, GameStartResult::Started);
    EXPECT_FALSE(prepared) << "the shared prefix was made already";
    // Z: is the root of the file system in a Wine prefix.
    std::string windowsFolder = "Z:" + folder;
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    // The launcher writes its folder as Windows sees it, its argument count and the WINEPREFIX it
    // received.
    EXPECT_EQ(test::AwaitFile(folder + "/launcher-started.txt"),
              "folder=" + windowsFolder + "\narguments=0\nprefix=" + settings.prefix + "\n");
}

}  // namespace
}  // namespace enqx
