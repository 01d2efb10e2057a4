// enqx-install as an operator runs it: against nginx mirrors on loopback, interrupted, killed and
// started again, and with arguments it must refuse.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "install_harness.h"
#include "platform/windows_runner.h"
#include "script_program.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;
using test::ToolProcess;
using test::ToolRun;

// The tool's run in the harness's folders: its own home (for the desktop shortcut) and temporary
// folder (for the progress record), the harness's mirrors in a configuration file.
class ToolInstall {
  public:
    explicit ToolInstall(InstallHarness& h) : h_(h) {
        fs::create_directories(h.Path("home/Desktop"));
        fs::create_directories(h.Path("tmp"));
        std::ofstream(config()) << h.serverIni();
    }
    std::string config() const { return h_.Path("server.ini"); }
    std::string folder() const { return h_.Path("install"); }
    std::vector<std::string> environment() const {
        return {"HOME=" + h_.Path("home"), "XDG_CONFIG_HOME=" + h_.Path("home/.config"),
                "TMPDIR=" + h_.Path("tmp"), "LANG=en_GB.UTF-8"};
    }
    std::unique_ptr<ToolProcess> Start(std::vector<std::string> options = {}) const {
        options.insert(options.end(), {"--server-config", config(), folder()});
        return std::make_unique<ToolProcess>(ENQX_INSTALL_TOOL, options, environment());
    }
    ToolRun Run(std::vector<std::string> options = {}) const { return Start(options)->Wait(); }

    // Waits until the release's downloads have written something; false if they never do.
    bool WaitForPartialFiles() const {
        for (int i = 0; i < 600; ++i) {
            for (const std::string& file : InstallHarness::FilesBelow(folder())) {
                const bool partial = file.find(".rpk.rj!") != std::string::npos ||
                                     file.find("enqx.7z.rj!") != std::string::npos;
                if (partial && fs::file_size(folder() + "/" + file) > 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void ExpectInstalledRelease() const {
        h_.ExpectReleaseIn(folder() + "/");
        EXPECT_TRUE(fs::exists(h_.Path("home/Desktop/Vantora Online.desktop")));
    }

  private:
    InstallHarness& h_;
};

// True when `text` has a line that starts with `start`.
bool HasLineStarting(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

TEST(InstallTool, InstallsTheReleaseAndPrintsItsProgressAsPlainLines) {
    InstallHarness h;
    h.ServeMirrors();
    const ToolInstall tool(h);
    const ToolRun run = tool.Run({"--limit-rate", "4M", "--verbose"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    tool.ExpectInstalledRelease();
    // Not a terminal: no carriage returns, a line per status text, the end said plainly.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_NE(run.out.find("100%"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("page: https://127.0.0.1/installed"), std::string::npos);
    EXPECT_NE(run.out.find("installed in " + tool.folder()), std::string::npos);
    // The downloads' percentage lines (on the partial files), the extraction's lines and the
    // shortcut's line went to standard error, as --verbose asks, and none of them to the status.
    const struct {
        std::string start;
        const char* what;
    } strays[] = {{"Extracting  ", "the extraction"},
                  {"创建成功", "the shortcut"},
                  {tool.folder() + "/", "a download"}};
    for (const auto& stray : strays) {
        EXPECT_TRUE(HasLineStarting(run.err, stray.start)) << stray.what << "\n" << run.err;
        EXPECT_FALSE(HasLineStarting(run.out, stray.start)) << stray.what << "\n" << run.out;
    }
}

TEST(InstallTool, CtrlCPausesAndTheNextRunContinues) {
    InstallHarness h;
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "300k"});
    const ToolInstall tool(h);
    auto first = tool.Start();
    ASSERT_TRUE(tool.WaitForPartialFiles()) << first->Output();
    first->Signal(SIGINT);
    const ToolRun paused = first->Wait();
    EXPECT_EQ(paused.status, 2) << paused.out << paused.err;
    EXPECT_NE(paused.out.find("paused"), std::string::npos);
    EXPECT_TRUE(tool.WaitForPartialFiles());

    const ToolRun continued = tool.Run();
    ASSERT_EQ(continued.status, 0) << continued.out << continued.err;
    tool.ExpectInstalledRelease();
    EXPECT_NE(nginx.AccessLog().find(" bytes="), std::string::npos) << "nothing was resumed";
}

TEST(InstallTool, AKilledInstallationResumesFromItsPartialFiles) {
    InstallHarness h;
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "300k"});
    const ToolInstall tool(h);
    auto first = tool.Start();
    ASSERT_TRUE(tool.WaitForPartialFiles());
    first->Signal(SIGKILL);
    first->Wait();

    const ToolRun again = tool.Run();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    tool.ExpectInstalledRelease();
    // Without --verbose the extraction's own lines go nowhere.
    EXPECT_FALSE(HasLineStarting(again.out + again.err, "Extracting  ")) << again.out << again.err;
    EXPECT_NE(nginx.AccessLog().find(" bytes="), std::string::npos) << "nothing was resumed";
    // The kill left nothing behind that the next run did not clear.
    for (const auto& entry : fs::directory_iterator(h.Path("tmp")))
        EXPECT_NE(entry.path().filename().string().rfind("enqx-install-", 0), 0u) << entry.path();
    for (const std::string& file : InstallHarness::FilesBelow(tool.folder()))
        EXPECT_EQ(file.find(".enqx-"), std::string::npos) << file;
}

// Killed while the package comes over several connections: the block log beside the partial
// package lets the next run go on with the ranges it claims, and the installation ends whole.
TEST(InstallTool, AKillDuringASegmentedDownloadResumesFromTheBlockLog) {
    InstallHarness h;
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "80k"});
    const ToolInstall tool(h);
    const std::vector<std::string> segmented = {"--segment-from", "256K", "--connections", "6"};
    auto first = tool.Start(segmented);
    const std::string log = tool.folder() + "/tmp_download/enqx.7z.rj!.dat";
    bool logged = false;
    // The log claims bytes once they are synced (every few seconds); killed after a claim.
    for (int i = 0; i < 600 && !logged; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logged = fs::exists(log);
    }
    ASSERT_TRUE(logged) << first->Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    first->Signal(SIGKILL);
    first->Wait();
    ASSERT_TRUE(fs::exists(log)) << "the package finished before the kill";

    const ToolRun again = tool.Run(segmented);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    tool.ExpectInstalledRelease();
    EXPECT_FALSE(fs::exists(log));
    // The second run asked for less of the package than the whole.
    EXPECT_NE(nginx.AccessLog().find(" bytes="), std::string::npos);
}

// A second installer into the same folder says so and exits 1 at once; the first one finishes.
TEST(InstallTool, ASecondInstallationIntoTheSameFolderIsRefused) {
    InstallHarness h;
    h.ServeMirrors({"", "", "300k"});
    const ToolInstall tool(h);
    auto first = tool.Start();
    ASSERT_TRUE(tool.WaitForPartialFiles()) << first->Output();
    const ToolRun second = tool.Run();
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_NE(second.out.find("Another installation is running into the folder " + tool.folder()),
              std::string::npos)
        << second.out;
    const ToolRun done = first->Wait();
    ASSERT_EQ(done.status, 0) << done.out << done.err;
    tool.ExpectInstalledRelease();
}

// What earlier, killed runs of the tool left (hidden extraction files of another process, the
// scratch folder of a process that is gone) is removed at the start, and nothing else.
TEST(InstallTool, LeftoversOfEarlierRunsAreRemovedAndNothingElse) {
    InstallHarness h;
    h.ServeMirrors();
    const ToolInstall tool(h);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getpid());
    const std::string install = tool.folder() + "/";
    fs::create_directories(install + "assets");
    const std::string leftovers[] = {install + ".enqx-" + dead + "-1.part",
                                     install + "assets/.enqx-" + dead + "-7.part",
                                     install + ".enqx-probe-" + dead,
                                     install + "tmp_download/downinfo.ini.tmp" + dead + ".3",
                                     install + "ini/Ruviriri.ini.tmp" + dead + ".1",
                                     h.Path("tmp/enqx-install-" + dead + "-AbC123/server.ini")};
    const std::string kept[] = {install + "notes.part",
                                install + ".enqx-x-1.part",
                                install + "assets/mine.enqx-1-1.part",
                                install + "assets/world.tmp" + dead + ".1",
                                h.Path("tmp/enqx-install-" + alive + "-AbC123/server.ini"),
                                h.Path("tmp/other-" + dead + "-AbC123/server.ini")};
    for (const std::string& file : leftovers) {
        fs::create_directories(fs::path(file).parent_path());
        test::WriteFile(file, "left");
    }
    for (const std::string& file : kept) {
        fs::create_directories(fs::path(file).parent_path());
        test::WriteFile(file, "kept");
    }
    const ToolRun run = tool.Run();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const std::string& file : leftovers)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(h.Path("tmp/enqx-install-" + dead + "-AbC123")));
    for (const std::string& file : kept)
        EXPECT_EQ(ReadFile(file), "kept") << file;
}

// The installer killed at random moments, whatever it is doing (downloading, verifying,
// extracting, finishing), again and again: every run that says it finished has every file right,
// and a last run finishes the installation. ENQX_KILL_SEED=<seed> replays a failing sequence.
TEST(InstallTool, KilledAtRandomMomentsItNeverClaimsAWrongInstallationAndFinishesInTheEnd) {
    constexpr int kKills = 20;
    const char* replay = std::getenv("ENQX_KILL_SEED");
    const unsigned seed =
        replay ? static_cast<unsigned>(std::stoul(replay)) : std::random_device{}();
    SCOPED_TRACE("kill loop seed " + std::to_string(seed) +
                 " (replay: ENQX_KILL_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(seed);
    InstallHarness h;
    h.ServeMirrors({"", "", "2m"});
    const ToolInstall tool(h);

    // One whole run gives the span the kills are spread over.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(tool.Run().status, 0);
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    fs::remove_all(tool.folder());

    int kills = 0;
    for (int runs = 0; kills < kKills && runs < 4 * kKills; ++runs) {
        auto process = tool.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<int64_t>(0, span.count())(random)));
        process->Signal(SIGKILL);
        const ToolRun run = process->Wait();
        if (run.status == -1) {
            ++kills;
            continue;
        }
        // It ended before the kill: a run that says it finished must have installed the release.
        if (run.status == 0) {
            SCOPED_TRACE("a run that finished before its kill");
            tool.ExpectInstalledRelease();
            fs::remove_all(tool.folder());
        }
    }
    EXPECT_EQ(kills, kKills);
    const ToolRun last = tool.Run();
    ASSERT_EQ(last.status, 0) << last.out << last.err;
    tool.ExpectInstalledRelease();
    // Nothing the killed runs left behind survives the run that finished.
    for (const std::string& file : InstallHarness::FilesBelow(tool.folder())) {
        EXPECT_EQ(file.find(".part"), std::string::npos) << file;
        EXPECT_EQ(file.find(".rj!"), std::string::npos) << file;
    }
    EXPECT_TRUE(fs::is_empty(h.Path("tmp"))) << "a killed run's scratch folder stayed";
}

TEST(InstallTool, ExitStatusWhenTheInstallationCannotComplete) {
    // No mirror answering: the release cannot be learnt.
    {
        InstallHarness h;
        const auto closed = [] {
            return "https://127.0.0.1:" + std::to_string(test::FindFreePort()) + "/";
        };
        h.UseMirrors(closed(), closed(), closed());
        const ToolRun run = ToolInstall(h).Run();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("-> Cancel"), std::string::npos) << run.out;
    }
    // Every mirror serves a damaged package: the restarts given are used up.
    {
        InstallHarness h;
        const std::string damaged = h.CopyOfMirror("damaged");
        std::fstream(damaged + "/1/enqx.7z", std::ios::in | std::ios::out | std::ios::binary)
            .write("DAMAGED", 7);
        test::NginxFixture bad(damaged);
        h.UseMirrors(bad.BaseUrl(1), bad.BaseUrl(2), bad.BaseUrl(3));
        const ToolRun run = ToolInstall(h).Run({"--max-restarts", "1"});
        EXPECT_EQ(run.status, 3) << run.out << run.err;
    }
}

// A folder the installation cannot use is refused before anything starts, naming the folder and
// the reason, with exit status 1.
TEST(InstallTool, AFolderItCannotUseIsNamedWithItsReason) {
    InstallHarness h;
    const std::string closed = "https://127.0.0.1:" + std::to_string(test::FindFreePort()) + "/";
    h.UseMirrors(closed, closed, closed);
    const ToolInstall tool(h);
    test::WriteFile(h.Path("a-file"), "x");
    const std::string deep = h.Path(std::string(240, 'd'));
    const std::string others = h.Path("others");
    fs::create_directories(others);
    const bool othersOwned = ::chown(others.c_str(), 65534, 65534) == 0;
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {{h.Path("a-file/game"), "cannot be made"},
                 {deep, "too deep"},
                 {others, "belongs to another user"}};
    for (const auto& c : cases) {
        if (c.folder == others && !othersOwned)
            continue;  // no other user can own a folder here
        const ToolRun run =
            ToolProcess(ENQX_INSTALL_TOOL, {"--server-config", tool.config(), c.folder},
                        tool.environment())
                .Wait();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(c.folder), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
    }
}

// What starting again cannot mend is said on the console without --verbose, and the tool ends
// with status 1 instead of restarting for ever: no mirror offers a signed release, or a file of
// the player's stands where the package puts a folder.
TEST(InstallTool, WhatARestartCannotMendIsSaidAndEndsTheRun) {
    const struct {
        const char* name;
        std::string said;
    } cases[] = {
        {"no signed release", "No download server offers a signed release of the game"},
        {"a file in a package folder's place", "\u201cassets\u201d stands where the game puts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallHarness h;
        std::unique_ptr<test::NginxFixture> unsignedMirror;
        if (c.name == std::string("no signed release")) {
            const std::string mirror = h.CopyOfMirror("unsigned");
            fs::remove(mirror + "/1.0.3/release.manifest");
            fs::remove(mirror + "/1.0.3/release.manifest2");
            unsignedMirror = std::make_unique<test::NginxFixture>(mirror);
            h.UseMirrors(unsignedMirror->BaseUrl(1), unsignedMirror->BaseUrl(2),
                         unsignedMirror->BaseUrl(3));
        } else {
            h.ServeMirrors();
        }
        const ToolInstall tool(h);
        fs::create_directories(tool.folder());
        if (!unsignedMirror)
            test::WriteFile(tool.folder() + "/assets", "mine");
        const ToolRun run = tool.Run();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    }
}

// The game as a player gets it: a release whose play.exe is a Windows program (the sample
// launcher built with mingw-w64). Without Wine, --play says what is missing and exits 4, nothing
// started; with Wine it starts the launcher in the install folder, in the game's prefix, and the
// menu entry's command line starts it the same way.
TEST(InstallTool, PlayStartsTheWindowsLauncherUnderWineAndSaysWhenWineIsMissing) {
    if (const std::string why = test::WineTestsUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    InstallHarness h(test::SampleWindowsLauncher());
    h.ServeMirrors();
    const ToolInstall tool(h);
    const std::string data = h.Path("home/.local/share");
    ASSERT_TRUE(test::UseSharedWinePrefix(data));
    const std::string started = tool.folder() + "/launcher-started.txt";

    fs::create_directories(h.Path("empty-path"));
    std::vector<std::string> withoutWine = tool.environment();
    withoutWine.push_back("PATH=" + h.Path("empty-path"));
    const ToolRun missing =
        ToolProcess(ENQX_INSTALL_TOOL, {"--play", "--server-config", tool.config(), tool.folder()},
                    withoutWine)
            .Wait();
    EXPECT_EQ(missing.status, 4) << missing.out << missing.err;
    EXPECT_NE(missing.out.find("install Wine"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find(h.Path("home/.config/enqx/settings.ini")), std::string::npos);
    tool.ExpectInstalledRelease();
    EXPECT_FALSE(fs::exists(started));

    // The player installs Wine and plays again.
    const ToolRun played = tool.Run({"--play"});
    ASSERT_EQ(played.status, 0) << played.out << played.err;
    std::string windowsFolder = "Z:" + tool.folder();
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    const std::string report = "folder=" + windowsFolder + "\narguments=0\nprefix=" + data +
                               "/enqx/prefixes/vantora-online\n";
    EXPECT_EQ(test::AwaitFile(started), report);

    const std::string entry = data + "/applications/com.quennel.VantoraOnline.desktop";
    EXPECT_NE(ReadFile(entry).find("Icon=com.quennel.VantoraOnline\n"), std::string::npos);
    EXPECT_EQ(ReadFile(entry), ReadFile(h.Path("home/Desktop/Vantora Online.desktop")));
    const std::optional<std::string> gio = FindOnPath("gio", ProcessPathVariable());
    if (!gio)
        GTEST_SKIP() << "gio (libglib2.0-bin) is missing: the entry was not started";
    fs::remove(started);
    const ToolRun launched = test::RunTool(*gio, {"launch", entry});
    EXPECT_EQ(launched.status, 0) << launched.err;
    EXPECT_EQ(test::AwaitFile(started), report);
}

TEST(InstallTool, RefusesUnusableArgumentsNamingTheProblem) {
    test::TempDir dir;
    std::ofstream(dir / "broken.ini") << "[config]\ndomainurl=not a url\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    const Case cases[] = {
        {{}, "INSTALL_DIR is missing"},
        {{"--frobnicate", dir.path()}, "unknown option --frobnicate"},
        {{"--limit-rate", "fast", dir.path()}, "--limit-rate"},
        {{"--max-restarts", "-1", dir.path()}, "--max-restarts"},
        {{"--max-unpack-ratio", "0", dir.path()}, "--max-unpack-ratio takes a whole number"},
        {{"--max-unpack-ratio", "1e3", dir.path()}, "--max-unpack-ratio takes a whole number"},
        {{"--server-config", dir / "missing.ini", dir.path()}, dir / "missing.ini"},
        {{"--server-config", dir / "broken.ini", dir.path()}, dir / "broken.ini"},
        {{"--runner", "", dir.path()}, "--runner needs the path"},
        {{dir.path(), "--runner"}, "--runner needs a value"},
    };
    for (const Case& c : cases) {
        const ToolRun run = test::RunTool(ENQX_INSTALL_TOOL, c.arguments);
        EXPECT_EQ(run.status, 1) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    const ToolRun help = test::RunTool(ENQX_INSTALL_TOOL, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

}  // namespace
}  // namespace enqx
