// The runner of Windows programs: which one a player's setting names, wine on PATH otherwise, and
// the command and variables each is started with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/windows_runner.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

// Creates the parent folders and a stub script with mode 0755, which is enough to count as an
// executable runner.
void Executable(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
}

TEST(WindowsRunner, ASettingNamesAProtonOrWineBuildOrNothing) {
    test::TempDir dir;
    Executable(dir / "GE-Proton9/proton");
    Executable(dir / "wine-9.0/bin/wine");
    Executable(dir / "lutris-wine/files/bin/wine");
    Executable(dir / "bin/wine-staging");
    Executable(dir / "bin/proton");
    test::WriteFile(dir / "not-executable", "#!/bin/sh\n");
    fs::create_directories(dir / "empty");
    // PATH for this test is the single folder holding "wine-staging" and "proton".
    const std::string path = dir / "bin";
    const struct {
        std::string setting;
        std::optional<Runner> runner;
    } cases[] = {
        {dir / "GE-Proton9", Runner{RunnerKind::Proton, dir / "GE-Proton9/proton"}},
        {dir / "GE-Proton9/", Runner{RunnerKind::Proton, dir / "GE-Proton9/proton"}},
        {dir / "GE-Proton9/proton", Runner{RunnerKind::Proton, dir / "GE-Proton9/proton"}},
        {dir / "wine-9.0", Runner{RunnerKind::Wine, dir / "wine-9.0/bin/wine"}},
        {dir / "lutris-wine", Runner{RunnerKind::Wine, dir / "lutris-wine/files/bin/wine"}},
        {dir / "wine-9.0/bin/wine", Runner{RunnerKind::Wine, dir / "wine-9.0/bin/wine"}},
        {"wine-staging", Runner{RunnerKind::Wine, dir / "bin/wine-staging"}},
        {"proton", Runner{RunnerKind::Proton, dir / "bin/proton"}},
        {"wine", std::nullopt},
        {dir / "missing", std::nullopt},
        {dir / "not-executable", std::nullopt},
        {dir / "empty", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(RunnerOfSetting(c.setting, path), c.runner);
    }
}

TEST(WindowsRunner, ThePlayersSettingComesFirstThenWineOnPath) {
    test::TempDir dir;
    Executable(dir / "bin/wine");
    Executable(dir / "proton-build/proton");
    // The relative entry and the missing folder are passed over before wine is found in the third
    // entry.
    const std::string withWine = "relative:" + dir / "nothing" + ":" + dir / "bin";
    EXPECT_EQ(ChooseRunner("", withWine).runner, (Runner{RunnerKind::Wine, dir / "bin/wine"}));
    EXPECT_EQ(ChooseRunner(dir / "proton-build", withWine).runner,
              (Runner{RunnerKind::Proton, dir / "proton-build/proton"}));
    // A setting that names nothing is the player's to mend: wine on PATH does not stand in.
    const RunnerChoice unusable = ChooseRunner(dir / "gone", withWine);
    EXPECT_FALSE(unusable.runner);
    EXPECT_TRUE(unusable.settingUnusable);
    // Without a setting there is nothing for the player to mend, so no runner is not reported as
    // an unusable setting.
    const RunnerChoice none = ChooseRunner("", dir / "nothing");
    EXPECT_FALSE(none.runner);
    EXPECT_FALSE(none.settingUnusable);
}

// A folder of PATH that is empty or relative means the current folder, which is never searched:
// a "wine" planted wherever the installer runs must not be started.
TEST(WindowsRunner, FindOnPathSearchesAbsoluteFoldersOnly) {
    test::TempDir dir;
    Executable(dir / "wine");
    // The current folder is changed to where the planted wine lies and restored right after,
    // before the next lookup.
    const std::string cwd = fs::current_path();
    fs::current_path(dir.path());
    // Neither the empty entries, nor ".", nor the folder written without its leading '/' is
    // searched, although each would lead to the planted file.
    EXPECT_FALSE(FindOnPath("wine", ":.:" + dir.path().substr(1)));
    fs::current_path(cwd);
    // A trailing slash on a PATH folder still gives exactly the file's path.
    EXPECT_EQ(FindOnPath("wine", "/nonexistent:" + dir.path() + "/"), dir / "wine");
}

TEST(WindowsRunner, StartsWineAndProtonTheWayEachExpects) {
    // Wine gets the program first and then its own arguments, and the prefix only as WINEPREFIX.
    const ProgramStart wine = RunnerStart({RunnerKind::Wine, "/usr/bin/wine"}, "/d/prefix",
                                          "/g/play.exe", {"-x"}, "/g/", SpawnOutput::Discarded);
    EXPECT_EQ(wine.program, "/usr/bin/wine");
    EXPECT_THAT(wine.args, ElementsAre("/g/play.exe", "-x"));
    EXPECT_THAT(wine.environment, ElementsAre(Pair("WINEPREFIX", "/d/prefix")));
    EXPECT_EQ(wine.workingFolder, "/g/");
    // Discarded output shows up as discardErrors being set.
    EXPECT_TRUE(wine.discardErrors);

    ::setenv("STEAM_COMPAT_CLIENT_INSTALL_PATH", "/steam", 1);
    // The client install path is taken from the process environment at the time of the call, so it
    // is set just before and removed right after.
    const ProgramStart proton = RunnerStart({RunnerKind::Proton, "/p/proton"}, "/d/prefix",
                                            "/g/play.exe", {}, "/g/", SpawnOutput::Inherited);
    ::unsetenv("STEAM_COMPAT_CLIENT_INSTALL_PATH");
    EXPECT_EQ(proton.program, "/p/proton");
    EXPECT_THAT(proton.args, ElementsAre("run", "/g/play.exe"));
    EXPECT_THAT(proton.environment, ElementsAre(Pair("STEAM_COMPAT_DATA_PATH", "/d/prefix"),
                                                Pair("STEAM_COMPAT_CLIENT_INSTALL_PATH", "/steam"),
                                                Pair("STEAM_COMPAT_INSTALL_PATH", "/g")));
    EXPECT_FALSE(proton.discardErrors);

    const ProgramStart boot =
        PrefixPreparation({RunnerKind::Wine, "wine"}, "/d/prefix", SpawnOutput::Inherited);
    // Preparing a Wine prefix runs wineboot --init in it, with the DLL overrides shown beside
    // WINEPREFIX.
    EXPECT_THAT(boot.args, ElementsAre("wineboot", "--init"));
    EXPECT_THAT(boot.environment, ElementsAre(Pair("WINEPREFIX", "/d/prefix"),
                                              Pair("WINEDLLOVERRIDES", "mscoree,mshtml=")));
}

TEST(WindowsRunner, APrefixIsMadeOnceItsRegistryIsThere) {
    test::TempDir dir;
    const Runner wine{RunnerKind::Wine, "wine"};
    const Runner proton{RunnerKind::Proton, "proton"};
    // A Wine prefix counts as made once system.reg sits directly in it.
    EXPECT_FALSE(PrefixIsMade(wine, dir.path()));
    test::WriteFile(dir / "system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_TRUE(PrefixIsMade(wine, dir.path()));
    // Proton keeps its registry under pfx/, so the same file at the top does not count for it.
    EXPECT_FALSE(PrefixIsMade(proton, dir.path()));
    fs::create_directories(dir / "pfx");
    test::WriteFile(dir / "pfx/system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_TRUE(PrefixIsMade(proton, dir.path()));
}

}  // namespace
}  // namespace enqx
