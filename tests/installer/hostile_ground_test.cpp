// Whole installations on hostile ground: a mirror that lies about a file's size, links planted in
// the install folder, a folder other users may change, mirrors that stall the version stage.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "install_harness.h"
#include "platform/text.h"
#include "support/disk_fault.h"
#include "support/run_tool.h"
#include "support/script_server.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;
using test::WriteFile;

bool AskedAbout(InstallHarness& h, const std::string& words) {
    return h.view().WaitUntil([&](const test::RecordingView& v) {
        return std::any_of(v.questions_.begin(), v.questions_.end(), [&](const Question& q) {
            return Utf16ToUtf8(q.text).find(words) != std::string::npos;
        });
    });
}

// The first mirror serves data.rpk far larger than the check list says. Its transfer fails
// before a byte of it is stored (the body is never even asked for), and the next mirror completes
// the installation.
TEST(HostileGround, AMirrorAnnouncingMoreThanTheListedSizeIsLeftForTheNext) {
    InstallHarness h;
    const std::string liar = h.CopyOfMirror("liar");
    std::ofstream(liar + "/1/data.rpk", std::ios::app) << std::string(4 << 20, 'x');
    test::NginxFixture lying(liar);
    h.ServeMirrors();
    // The second mirror is down, so the probe settles on the lying first one.
    h.UseMirrors(lying.BaseUrl(1), test::ClosedMirror(), h.nginx->BaseUrl(3));
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    EXPECT_EQ(ReadFile(h.installFolder() + "data.rpk"), ReadFile(h.Path("game/data/data.rpk")));
    EXPECT_EQ(lying.AccessLog().find("GET /1/data.rpk"), std::string::npos) << lying.AccessLog();
    const std::vector<std::string> errors = h.ErrorTypes();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "11"), errors.end())
        << ::testing::PrintToString(errors);
}

// Another user's links where the installer's files belong are removed, never written through:
// their targets stay as they were and every installed file is a file of its own.
TEST(HostileGround, PlantedLinksAreRemovedNeverFollowed) {
    InstallHarness h;
    h.ServeMirrors();
    const std::string install = h.installFolder();
    const std::string victim = h.Path("victim");
    fs::create_directories(install);
    fs::create_directories(victim + "/folder");
    for (const char* name : {"a", "b", "c", "d"})
        WriteFile(victim + "/" + name, "precious");
    const std::pair<std::string, std::string> links[] = {
        {"data.rpk.rj!", victim + "/a"}, {"k5.rpk", victim + "/b"},
        {"music.rpk", victim + "/c"},    {"tmp_download", victim + "/folder"},
        {"ini", victim + "/folder"},     {"play.exe", victim + "/d"},
    };
    for (const auto& [name, target] : links)
        fs::create_symlink(target, install + name);
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_EQ(ReadFile(victim + "/" + name), "precious") << name;
    EXPECT_TRUE(fs::is_empty(victim + "/folder"));
    for (const auto& [name, target] : links) {
        if (name != "data.rpk.rj!") {
            EXPECT_FALSE(fs::is_symlink(install + name)) << name;
        }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(install + "data.rpk.rj!")));
    EXPECT_EQ(ReadFile(install + "data.rpk"), ReadFile(h.Path("game/data/data.rpk")));
    EXPECT_EQ(ReadFile(install + "k5.rpk"), ReadFile(h.Path("game/data/k5.rpk")));
}

// A folder every user may write to without the sticky bit lets anyone replace the installer's
// files: it is refused with a message naming it, and nothing starts. The sticky bit makes it fine.
TEST(HostileGround, AFolderOthersMayChangeIsRefusedNamingIt) {
    InstallHarness h;
    h.ServeMirrors();
    const std::string install = h.installFolder();
    fs::create_directories(install);
    ASSERT_EQ(::chmod(install.c_str(), 0777), 0);
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::FolderUnusable));
    EXPECT_TRUE(
        AskedAbout(h, "Otros usuarios pueden modificar la carpeta de instalación " + install));
    EXPECT_FALSE(fs::exists(install + "tmp_download"));
    EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
              BigButton::Install);
}

// A folder another user owns, with links planted in it: that user could replace the
// installation's files at any moment, so it is refused with a message naming it, nothing is
// started in it and no link is touched.
TEST(HostileGround, AFolderAnotherUserOwnsIsRefusedNamingIt) {
    InstallHarness h;
    h.ServeMirrors();
    const std::string install = h.installFolder();
    const std::string victim = h.Path("victim");
    fs::create_directories(install);
    WriteFile(victim, "precious");
    fs::create_symlink(victim, install + "k5.rpk");
    fs::create_symlink(victim, install + "tmp_download");
    if (::lchown(install.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "the folder cannot be given to another user here";
    InstallerDeps deps = h.Deps();
    deps.firstRestartDelay = std::chrono::milliseconds(10);
    h.Start(std::move(deps));
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::FolderUnusable));
    EXPECT_TRUE(
        AskedAbout(h, "La carpeta de instalación " + install + " pertenece a otro usuario"));
    EXPECT_TRUE(fs::is_symlink(install + "k5.rpk"));
    EXPECT_TRUE(fs::is_symlink(install + "tmp_download"));
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
              BigButton::Install);
}

// Every mirror accepts the version request and then sends nothing, on HTTPS and on plain HTTP.
// The stage ends at its deadline and the network question is asked.
TEST(HostileGround, AStalledVersionStageEndsAtItsDeadlineWithTheNetworkQuestion) {
    InstallHarness h;
    const auto stallVersion = [](test::ServerConnection& c) {
        for (std::string request; !(request = c.ReadRequest()).empty();) {
            if (test::RequestTarget(request).find("version.dat") != std::string::npos)
                return c.Stall();
            if (!c.Send(test::StatusReply(404)))
                return;
        }
    };
    test::ScriptServer https(stallVersion, {.tls = true});
    test::ScriptServer http([](test::ServerConnection& c) { c.Stall(); });
    InstallerDeps deps = h.Deps();
    const std::string base = https.Url("/");
    const std::string plain = http.Url("/");
    deps.serverConfigData = "[config]\r\ndomainurl=" + base + "\r\ndomainurl2=" + base +
                            "\r\nsourceip=" + base + "\r\ndomainurlhttp=" + plain +
                            "\r\ndomainurlhttp2=" + plain + "\r\nsourceiphttp=" + plain +
                            "\r\ndownloadPopAddress=https://127.0.0.1/download\r\n";
    deps.releaseStageDeadline = std::chrono::milliseconds(2500);
    h.Start(std::move(deps));
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::ReleaseUnknown, std::chrono::seconds(60)));
    const auto questions =
        h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; });
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].buttons & 0xF, static_cast<unsigned>(MB_OKCANCEL));
    h.Stop();
    const std::vector<std::string> errors = h.ErrorTypes();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "24"), errors.end());
}

// The first mirror accepts every connection and never answers. It gets only its share of the
// version and check-list stage, so the other mirrors are asked in time and the installation ends.
TEST(HostileGround, AWhollySilentFirstMirrorLeavesTheStageToTheOthers) {
    InstallHarness h;
    test::ScriptServer silent([](test::ServerConnection& c) { c.Stall(); }, {.tls = true});
    h.ServeMirrors();
    h.UseMirrors(silent.Url("/"), h.nginx->BaseUrl(2), h.nginx->BaseUrl(3));
    InstallerDeps deps = h.Deps();
    // Shorter than the silent mirror's check-list task takes to give up (six tries of 10 s).
    deps.releaseStageDeadline = std::chrono::milliseconds(15000);
    h.Start(std::move(deps));
    ASSERT_TRUE(h.InstallAndWait());
    EXPECT_TRUE(h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; }).empty());
}

// The first mirror's check list gives data.rpk a wrong hash. The file fails on that mirror twice
// and then on the next; the list is fetched again from another mirror and the installation ends.
// Restarts back off (here from 10 ms) and the repeated failure is reported once.
TEST(HostileGround, AListWrongOnOneMirrorIsFetchedAgainFromAnother) {
    InstallHarness h;
    const std::string poisoned = h.CopyOfMirror("poisoned");
    const std::string listPath = poisoned + "/1.0.3/checkdownloadlist.dat";
    std::string list = ReadFile(listPath);
    const size_t entry = list.find("data.rpk");
    ASSERT_NE(entry, std::string::npos);
    // The third bracketed value is the hash.
    size_t open = entry;
    for (int i = 0; i < 3; ++i)
        open = list.find('[', open + 1);
    list.replace(open + 1, list.find(']', open) - open - 1, "00000001");
    WriteFile(listPath, list);
    test::NginxFixture bad(poisoned);
    h.ServeMirrors();
    h.UseMirrors(bad.BaseUrl(1), h.nginx->BaseUrl(2), h.nginx->BaseUrl(3));
    InstallerDeps deps = h.Deps();
    // A build without the publisher's key: with it the signature refuses the list at once.
    deps.releaseKey.reset();
    deps.firstRestartDelay = std::chrono::milliseconds(10);
    deps.longestRestartDelay = std::chrono::milliseconds(40);
    h.Start(std::move(deps));
    ASSERT_TRUE(h.InstallAndWait());
    EXPECT_EQ(ReadFile(h.installFolder() + "data.rpk"), ReadFile(h.Path("game/data/data.rpk")));
    EXPECT_LE(h.controller().restarts(), 4);
    h.Stop();
    const std::vector<std::string> errors = h.ErrorTypes();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "22"), 1);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "32"), 1);
}

// How often the package's body was asked for (the bounded peeks at its headers are no download).
int PackageGets(const test::NginxFixture& nginx) {
    return test::BodiesFetchedFromStart(nginx.AccessLog())["/1/enqx.7z"];
}

// A finished installation started again (a kill after the finish, or the player running the
// installer once more) checks the data files and offers Play without fetching the package.
TEST(HostileGround, ARunAfterTheFinishOffersPlayWithoutThePackage) {
    InstallHarness h;
    h.ServeMirrors();
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    ASSERT_EQ(PackageGets(*h.nginx), 1);
    h.Stop();
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitUntil([](const test::RecordingView& v) {
        return std::count(v.notices_.begin(), v.notices_.end(), InstallerNotice::Finished) == 2;
    }));
    EXPECT_EQ(PackageGets(*h.nginx), 1) << h.nginx->AccessLog();
    EXPECT_EQ(h.controller().state(), InstallerState::Finished);
}

// The disk fills up during the extraction: the verified package stays (it is never downloaded
// again), and after a few identical failures the restarts stop with a message naming the folder
// and the reason. Once there is room, Continue finishes the installation.
TEST(HostileGround, RepeatedLocalFailuresKeepThePackageAndWaitForThePlayer) {
    InstallHarness h;
    h.ServeMirrors();
    // Room for the downloads (about 5 MB), not for the unpacked package as well.
    test::FaultyFolder full(test::DiskFault::DiskFull, 6 << 20);
    if (!full.ready())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    full.Arm();
    InstallerDeps deps = h.Deps();
    deps.firstRestartDelay = std::chrono::milliseconds(10);
    h.Start(std::move(deps));
    const std::string folder = full.path() + "/game/";
    h.Command([&](InstallerController& c) {
        c.SetInstallFolderField(Utf8ToUtf16(folder));
        c.Install();
    });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::FolderUnusable));
    EXPECT_TRUE(AskedAbout(h, "descomprimir en " + folder + ": el disco está lleno"));
    EXPECT_EQ(PackageGets(*h.nginx), 1);
    EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
              BigButton::Continue);

    full.Disarm();
    h.Command([](InstallerController& c) { c.Continue(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    EXPECT_EQ(PackageGets(*h.nginx), 1);
    EXPECT_EQ(ReadFile(folder + "assets/world.map"),
              ReadFile(h.Path("game/package/assets/world.map")));
}

// A package whose item has a data file's name: what the extraction puts there fails the data
// file's hash, is removed and downloaded again, so the installed file is the listed one.
TEST(HostileGround, APackageItemNamedLikeADataFileNeverStandsInForIt) {
    InstallHarness h;
    // A second release whose package holds music.rpk; its package and list line replace the first
    // release's, which lists music.rpk as a data file.
    const std::string other = h.Path("other");
    fs::create_directories(other + "/package");
    fs::create_directories(other + "/data");
    WriteFile(other + "/package/music.rpk", "not the music");
    WriteFile(other + "/package/play.exe", "#!/bin/sh\n");
    WriteFile(other + "/data/k5.rpk", "k5");
    WriteFile(other + "/data/data.rpk", "data");
    const test::ToolRun built =
        test::RunTool(ENQX_RELEASE_TOOL, {"build", other, other + "-mirror", "--version", "1.0.3"});
    ASSERT_EQ(built.status, 0) << built.err;
    fs::copy_file(other + "-mirror/1/enqx.7z", h.mirror() + "/1/enqx.7z",
                  fs::copy_options::overwrite_existing);
    const auto packageLine = [](const std::string& list) {
        const size_t at = list.find("enqx.7z");
        return list.substr(at, list.find('\n', at) - at);
    };
    const std::string listPath = h.mirror() + "/1.0.3/checkdownloadlist.dat";
    std::string list = ReadFile(listPath);
    const std::string ours = packageLine(list);
    list.replace(list.find(ours), ours.size(),
                 packageLine(ReadFile(other + "-mirror/1.0.3/checkdownloadlist.dat")));
    WriteFile(listPath, list);
    h.ServeMirrors();
    InstallerDeps deps = h.Deps();
    deps.releaseKey.reset();  // the list changed by hand carries no signature
    deps.firstRestartDelay = std::chrono::milliseconds(10);
    h.Start(std::move(deps));
    ASSERT_TRUE(h.InstallAndWait());
    EXPECT_EQ(ReadFile(h.installFolder() + "music.rpk"),
              ReadFile(h.Path("game/data/sound/music.rpk")));
}

// What stands where the package puts a folder or a file (a file named like a package folder, a
// link in the place of one, a folder named like a package file) cannot be replaced by the
// extraction, so restarting cannot help: after the same failure a few times the restarts stop,
// the player is told what is in the way, and Continue finishes once it has been moved.
TEST(HostileGround, AnItemThatCannotBePlacedIsNamedAndTheRestartsStop) {
    const struct {
        const char* name;
        std::function<void(const std::string& install, const std::string& spare)> block;
        std::string blocking;  // below the install folder
    } cases[] = {
        {"a file where a folder goes",
         [](const std::string& install, const std::string&) {
             WriteFile(install + "assets", "mine");
         },
         "assets"},
        {"a link where a folder goes",
         [](const std::string& install, const std::string& spare) {
             fs::create_directories(spare);
             fs::create_symlink(spare, install + "assets");
         },
         "assets"},
        {"a folder where a file goes",
         [](const std::string& install, const std::string&) {
             fs::create_directories(install + "assets/world.map/mine");
         },
         "assets/world.map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallHarness h;
        h.ServeMirrors();
        const std::string install = h.installFolder();
        fs::create_directories(install);
        c.block(install, h.Path("spare"));
        InstallerDeps deps = h.Deps();
        deps.firstRestartDelay = std::chrono::milliseconds(10);
        h.Start(std::move(deps));
        h.Command([](InstallerController& controller) { controller.Install(); });
        ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::FolderUnusable));
        EXPECT_TRUE(AskedAbout(h, "El juego no se puede descomprimir en " + install + ": «" +
                                      c.blocking + "» ocupa el sitio"));
        EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
                  BigButton::Continue);
        const auto restarts = [&] {
            return h.view().Read<long>([](auto& v) {
                return std::count(v.notices_.begin(), v.notices_.end(),
                                  InstallerNotice::Restarting);
            });
        };
        const long restartsWhenStopped = restarts();
        EXPECT_LE(restartsWhenStopped, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(restarts(), restartsWhenStopped) << "the restarts went on";
        EXPECT_EQ(PackageGets(*h.nginx), 1);
        EXPECT_TRUE(fs::exists(fs::symlink_status(install + c.blocking)));

        fs::remove_all(install + c.blocking);
        h.Command([](InstallerController& controller) { controller.Continue(); });
        ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
        EXPECT_EQ(ReadFile(install + "assets/world.map"),
                  ReadFile(h.Path("game/package/assets/world.map")));
    }
}

}  // namespace
}  // namespace enqx
