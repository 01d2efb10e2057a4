// Whole installations against nginx mirrors on loopback, with the statistics service listening.
#include <gtest/gtest.h>

#include <filesystem>

#include "install_harness.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;

// The installed files are the release's: the package's content and every data file.
void ExpectInstalledRelease(InstallHarness& h) {
    const std::string install = h.installFolder();
    const std::string game = h.Path("game");
    for (const std::string& file : InstallHarness::FilesBelow(game + "/package"))
        EXPECT_EQ(ReadFile(install + file), ReadFile(game + "/package/" + file)) << file;
    EXPECT_EQ(ReadFile(install + "k5.rpk"), ReadFile(game + "/data/k5.rpk"));
    EXPECT_EQ(ReadFile(install + "data.rpk"), ReadFile(game + "/data/data.rpk"));
    EXPECT_EQ(ReadFile(install + "music.rpk"), ReadFile(game + "/data/sound/music.rpk"));
}

TEST(WholeInstall, AFreshInstallFinishesWithEveryFileTheShortcutAndItsEvents) {
    InstallHarness h;
    h.ServeMirrors();
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());

    ExpectInstalledRelease(h);
    const std::string install = h.installFolder();
    EXPECT_FALSE(fs::exists(install + "tmp_download/enqx.7z"));
    const std::string shortcut = ReadFile(h.Path("home/Desktop/Vantor Online.desktop"));
    EXPECT_NE(shortcut.find("play.exe"), std::string::npos);
    EXPECT_EQ(h.controller().state(), InstallerState::Finished);
    EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
              BigButton::Play);
    EXPECT_EQ(h.view().Read<std::vector<std::string>>([](auto& v) { return v.pages_; }),
              std::vector<std::string>{"https://127.0.0.1/installed"});

    h.Command([](InstallerController& c) { c.Play(); });
    EXPECT_EQ(h.launched(), std::vector<std::string>{install});
    EXPECT_EQ(h.view().Read<int>([](auto& v) { return v.endCode_; }), 0);
    h.Stop();

    const std::vector<std::string> events = h.EventNames();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "LaunchDler");
    EXPECT_EQ(events.back(), "Play");
    for (const char* name : {"Install", "Downloaded", "Decompress", "Md5Check", "Ready2Play"})
        EXPECT_NE(std::find(events.begin(), events.end(), name), events.end()) << name;
}

}  // namespace
}  // namespace enqx
