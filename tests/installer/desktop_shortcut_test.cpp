// The desktop shortcut: a desktop entry for install folder/play.exe, quoted for the Exec key,
// executable, replaced whole on every finish, and nothing at all without a desktop folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "installer/desktop_shortcut.h"
#include "script_program.h"
#include "support/disk_fault.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using ::testing::ElementsAre;

TEST(DesktopEntry, QuotesTheTargetForExecAndNamesItsFolderAsWorkingFolder) {
    const std::string text =
        DesktopEntryText("/home/p/Vantora Online \"$`%\\/play.exe", "Vantora Online");
    // Exec quoting puts a backslash before " $ ` \ and doubles %; the string-value escape then
    // doubles every backslash once more.
    EXPECT_EQ(text,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vantora Online\n"
              "Exec=\"/home/p/Vantora Online \\\\\"\\\\$\\\\`%%\\\\\\\\/play.exe\"\n"
              "Path=/home/p/Vantora Online \"$`%\\\\\n"
              "Terminal=false\n");
}

TEST(DesktopEntry, EscapesLineBreaksSoNoKeyCanBeInjected) {
    const std::string text = DesktopEntryText("/g/a\nExec=/bin/evil/play.exe", " x\n");
    EXPECT_THAT(text, ::testing::HasSubstr("Name=\\sx\\n\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("Exec=\"/g/a\\nExec=/bin/evil/play.exe\"\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("Path=/g/a\\nExec=/bin/evil\n"));
}

struct Desktop {
    Desktop() { ::mkdir(folder.c_str(), 0755); }
    std::string Entry() const { return test::ReadFile(folder + "/Vantora Online.desktop"); }
    test::TempDir home;
    std::string folder = home / "Desktop";
    UserDirsEnvironment env{home.path(), ""};
};

TEST(DesktopShortcut, IsAnExecutableEntryForPlayExeThatReplacesAnEarlierOne) {
    Desktop desktop;
    test::WriteFile(desktop.folder + "/Vantora Online.desktop", "stale");
    for (int finish = 0; finish < 2; ++finish) {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(CreateDesktopShortcut("/opt/Vantora Online/", desktop.env, ""));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "创建成功\n");
    }
    EXPECT_EQ(desktop.Entry(), DesktopEntryText("/opt/Vantora Online/play.exe", "Vantora Online"));
    struct stat st {};
    ASSERT_EQ(::stat((desktop.folder + "/Vantora Online.desktop").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    EXPECT_THAT(test::FolderNames(desktop.folder), ElementsAre("Vantora Online.desktop"));
}

TEST(DesktopShortcut, MissingDesktopFolderIsNotCreatedAndPrintsNothing) {
    test::TempDir home;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(CreateDesktopShortcut("/opt/game/", {home.path(), ""}, ""));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(test::FolderNames(home.path()), ::testing::IsEmpty());
    EXPECT_FALSE(CreateShellLink("/opt/game/play.exe", "", "x.desktop", "x", 1, ""));
}

class DesktopShortcutOnAFailingDisk : public ::testing::TestWithParam<test::DiskFault> {};

TEST_P(DesktopShortcutOnAFailingDisk, IsFalseAndKeepsTheEarlierEntryWhole) {
    test::FaultyFolder folder(GetParam(), 16);  // less room than an entry takes
    if (!folder.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    test::WriteFile(folder / "x.desktop", "old");
    folder.Arm();
    EXPECT_FALSE(CreateShellLink("/opt/game/play.exe", folder.path(), "x.desktop", "x", 1, ""));
    folder.Disarm();
    EXPECT_EQ(test::ReadFile(folder / "x.desktop"), "old");
    EXPECT_THAT(test::FolderNames(folder.path()), ElementsAre("x.desktop"));
}

INSTANTIATE_TEST_SUITE_P(Faults, DesktopShortcutOnAFailingDisk,
                         ::testing::ValuesIn(test::kAllDiskFaults), test::DiskFaultName);

TEST(DesktopShortcut, AsksTheTrustToolToMarkTheEntryTrusted) {
    Desktop desktop;
    const std::string tool = desktop.home / "gio";
    const std::string record = desktop.home / "trusted";
    test::WriteScript(tool, test::WriteWholeLine(record, "echo \"$#|$1|$2|$3|$4\""));
    ::testing::internal::CaptureStdout();
    CreateDesktopShortcut("/opt/game", desktop.env, tool);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(test::AwaitFile(record),
              "4|set|" + desktop.folder + "/Vantora Online.desktop|metadata::trusted|true\n");
}

}  // namespace
}  // namespace enqx
