// The game's entries: on the desktop (when the player has one) and in the applications menu, both
// starting the game as Play does, quoted for the Exec key, with TryExec, the launcher's own icon
// (a default one when it has none), replaced whole on every finish.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "installer/desktop_shortcut.h"
#include "script_program.h"
#include "support/disk_fault.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds an entry that runs the launcher alone, with no arguments, from the launcher's own folder,
// and uses the launcher as TryExec. For "/opt/game/play.exe" the folder is "/opt/game". Tests then
// overwrite the command, comment or icon as needed.
GameEntry Entry(const std::string& launcher, const std::string& name) {
    GameEntry entry;
    entry.command = {launcher};
    entry.folder = fs::path(launcher).parent_path().string();
    entry.tryExec = launcher;
    entry.name = name;
    return entry;
}

// The launcher path holds a quote, dollar, backtick, percent and backslash. TryExec and Path get
// only the string-value escape, so only the backslash is doubled there. Path keeps the backslash
// at its end because parent_path cuts at the last slash.
TEST(DesktopEntry, QuotesEveryArgumentForExecAndEscapesEveryValue) {
    GameEntry entry = Entry("/home/p/Vantora Online \"$`%\\/play.exe", "Vantora Online");
    entry.command = {"env", "WINEPREFIX=/p x", "wine", entry.tryExec};
    entry.comment = "Jugar a Vantora Online";
    entry.icon = "com.quennel.VantoraOnline";
    // Exec quoting puts a backslash before " $ ` \ and doubles %; the string-value escape then
    // doubles every backslash once more.
    EXPECT_EQ(DesktopEntryText(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vantora Online\n"
              "Comment=Jugar a Vantora Online\n"
              "TryExec=/home/p/Vantora Online \"$`%\\\\/play.exe\n"
              "Exec=\"env\" \"WINEPREFIX=/p x\" \"wine\" "
              "\"/home/p/Vantora Online \\\\\"\\\\$\\\\`%%\\\\\\\\/play.exe\"\n"
              "Path=/home/p/Vantora Online \"$`%\\\\\n"
              "Icon=com.quennel.VantoraOnline\n"
              "Terminal=false\n"
              "Categories=Game;\n");
}

// A newline in the launcher path and in the name must come out as the two characters backslash and
// n. Then the injected "Exec=" stays inside a value instead of starting its own key line. The
// name's leading space becomes \s.
TEST(DesktopEntry, EscapesLineBreaksSoNoKeyCanBeInjected) {
    const std::string text = DesktopEntryText(Entry("/g/a\nExec=/bin/evil/play.exe", " x\n"));
    EXPECT_THAT(text, HasSubstr("Name=\\sx\\n\n"));
    EXPECT_THAT(text, HasSubstr("Exec=\"/g/a\\nExec=/bin/evil/play.exe\"\n"));
    EXPECT_THAT(text, HasSubstr("Path=/g/a\\nExec=/bin/evil\n"));
}

// A temporary home holding an empty Desktop folder, with the game prefix placed under it. Tests
// change the shortcut settings before the call, as the trust-tool test does with trustTool.
struct Player {
    Player() {
        fs::create_directories(desktop);
        shortcuts.env = {home.path(), "", ""};
        shortcuts.gameStart.prefix = home / ".local/share/enqx/prefixes/vantora-online";
        shortcuts.gameStart.pathVariable = "";
        shortcuts.comment = "Play Vantora Online";
        shortcuts.trustTool = "";
    }
    // The file names where the tests expect the desktop entry and the menu entry.
    std::string DesktopEntry() const { return test::ReadFile(desktop + "/Vantora Online.desktop"); }
    std::string MenuEntry() const {
        return test::ReadFile(home / ".local/share/applications/com.quennel.VantoraOnline.desktop");
    }
    test::TempDir home;
    std::string desktop = home / "Desktop";
    GameShortcuts shortcuts;
};

// A stale desktop entry is written first, and the shortcuts are made twice. The second run must
// replace both files whole with the fresh text, and the script launcher gets the default icon. The
// desktop file must be executable by its owner and not writable by group or others (0022). The
// Desktop folder must hold only that one file afterwards.
TEST(DesktopShortcut, PutsTheSameEntryOnTheDesktopAndInTheMenuReplacingEarlierOnes) {
    Player player;
    test::WriteFile(player.desktop + "/Vantora Online.desktop", "stale");
    test::WriteScript(player.home / "game/play.exe", "exit 0\n");
    for (int finish = 0; finish < 2; ++finish) {
        ::testing::internal::CaptureStdout();
        const ShortcutsMade made = CreateDesktopShortcut(player.home / "game/", player.shortcuts);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "创建成功\n");
        EXPECT_TRUE(made.desktop);
        EXPECT_TRUE(made.menu);
    }
    GameEntry expected = Entry(player.home / "game/play.exe", "Vantora Online");
    expected.comment = "Play Vantora Online";
    expected.icon = "applications-games";
    EXPECT_EQ(player.DesktopEntry(), DesktopEntryText(expected));
    EXPECT_EQ(player.MenuEntry(), DesktopEntryText(expected));
    struct stat st {};
    ASSERT_EQ(::stat((player.desktop + "/Vantora Online.desktop").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    EXPECT_THAT(test::FolderNames(player.desktop), ElementsAre("Vantora Online.desktop"));
}

// The game folder has a trailing slash, so the launcher becomes "/opt/game/play.exe". Nothing goes
// to stdout, the Desktop folder is not recreated, and the reason reaches only the log callback.
// CreateShellLink with an empty folder must return false.
TEST(DesktopShortcut, WithoutADesktopFolderTheMenuEntryStandsAloneAndTheLogSaysSo) {
    Player player;
    fs::remove(player.desktop);
    std::string logged;
    ::testing::internal::CaptureStdout();
    const ShortcutsMade made = CreateDesktopShortcut(
        "/opt/game/", player.shortcuts, {}, [&logged](const std::string& line) { logged += line; });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(made.desktop);
    EXPECT_TRUE(made.menu);
    EXPECT_THAT(logged, HasSubstr("applications menu only"));
    EXPECT_FALSE(fs::exists(player.desktop));
    EXPECT_THAT(player.MenuEntry(), HasSubstr("Exec=\"/opt/game/play.exe\"\n"));
    EXPECT_FALSE(CreateShellLink(Entry("/opt/game/play.exe", "x"), "", "x.desktop"));
}

// Runs once for each fault in kAllDiskFaults, each case named by DiskFaultName.
class DesktopShortcutOnAFailingDisk : public ::testing::TestWithParam<test::DiskFault> {};

// The old entry is written before Arm, so only the new write meets the fault. After the false
// result, the folder must hold exactly the old file with its old text, and no other file may
// remain beside it.
TEST_P(DesktopShortcutOnAFailingDisk, IsFalseAndKeepsTheEarlierEntryWhole) {
    test::FaultyFolder folder(GetParam(), 16);  // less room than an entry takes
    if (!folder.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    test::WriteFile(folder / "x.desktop", "old");
    folder.Arm();
    EXPECT_FALSE(
        CreateShellLink(Entry("/opt/game/play.exe", "x"), folder.path(), "x.desktop", 0755, ""));
    folder.Disarm();
    EXPECT_EQ(test::ReadFile(folder / "x.desktop"), "old");
    EXPECT_THAT(test::FolderNames(folder.path()), ElementsAre("x.desktop"));
}

INSTANTIATE_TEST_SUITE_P(Faults, DesktopShortcutOnAFailingDisk,
                         ::testing::ValuesIn(test::kAllDiskFaults), test::DiskFaultName);

// The fake tool records its argument count and first four arguments on one line. The call must be
// "set", the desktop entry's full path, "metadata::trusted" and "true", which is four arguments.
// The record is read through AwaitFile rather than ReadFile.
TEST(DesktopShortcut, AsksTheTrustToolToMarkTheDesktopEntryTrusted) {
    Player player;
    const std::string tool = player.home / "gio";
    const std::string record = player.home / "trusted";
    test::WriteScript(tool, test::WriteWholeLine(record, "echo \"$#|$1|$2|$3|$4\""));
    player.shortcuts.trustTool = tool;
    ::testing::internal::CaptureStdout();
    CreateDesktopShortcut("/opt/game", player.shortcuts);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(test::AwaitFile(record),
              "4|set|" + player.desktop + "/Vantora Online.desktop|metadata::trusted|true\n");
}

// A Windows launcher: started through wine in the game's prefix, made executable for TryExec,
// and shown with its own icon, read from its resources into the player's icon theme.
TEST(DesktopShortcut, AWindowsLauncherRunsThroughWineWithItsOwnIcon) {
    // Needs a real Windows executable; without the sample the test is skipped.
    if (test::SampleWindowsLauncher().empty())
        GTEST_SKIP() << "the sample Windows launcher was not built (mingw-w64 missing)";
    Player player;
    const std::string game = player.home / "game";
    fs::create_directories(game);
    fs::copy_file(test::SampleWindowsLauncher(), game + "/play.exe");
    // The copy starts at mode 0644, so the owner_exec bit checked later can only come from
    // CreateDesktopShortcut.
    fs::permissions(game + "/play.exe", fs::perms(0644));
    ::testing::internal::CaptureStdout();
    std::string logged;
    const ShortcutsMade made = CreateDesktopShortcut(
        game + "/", player.shortcuts, {}, [&logged](const std::string& line) { logged += line; });
    ::testing::internal::GetCapturedStdout();
    const std::string entry = player.MenuEntry();
    EXPECT_THAT(entry, HasSubstr("Exec=\"env\" \"WINEPREFIX=" + player.shortcuts.gameStart.prefix +
                                 "\" \"wine\" \"" + game + "/play.exe\"\n"));
    EXPECT_THAT(entry, HasSubstr("TryExec=" + game + "/play.exe\n"));
    EXPECT_EQ(fs::status(game + "/play.exe").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // The Exec and TryExec checks above do not depend on wrestool; only the icon checks that
    // follow need it. The log goes into the skip message.
    if (!FindOnPath("wrestool", ProcessPathVariable()))
        GTEST_SKIP() << "icoutils missing: " << logged;
    EXPECT_EQ(made.icon, "com.quennel.VantoraOnline") << logged;
    EXPECT_THAT(entry, HasSubstr("Icon=com.quennel.VantoraOnline\n"));
    // Each theme size must hold a file that begins with the PNG signature.
    for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
        const std::string icon = player.home / ".local/share/icons/hicolor/" + size +
                                 "/apps/com.quennel.VantoraOnline.png";
        EXPECT_EQ(test::ReadFile(icon).substr(0, 4), "\x89PNG") << icon;
    }
}

// A Windows program without icons, and broken files that only look like one, get the default
// icon and nothing in the icon theme.
TEST(DesktopShortcut, AWindowsLauncherWithoutAnIconGetsTheDefaultOne) {
    // Without wrestool the icon cannot be read, so the test is skipped.
    if (!FindOnPath("wrestool", ProcessPathVariable()))
        GTEST_SKIP() << "icoutils missing";
    // Builds headers only: "MZ", an offset at 0x3C pointing to a PE signature at 0x80, and a few
    // set fields, with no resources at all.
    std::string headers(0x80 + 24 + 240, '\0');
    headers[0] = 'M', headers[1] = 'Z', headers[0x3C] = static_cast<char>(0x80);
    headers.replace(0x80, 4, std::string("PE\0\0", 4));
    headers[0x80 + 20] = static_cast<char>(240), headers[0x80 + 22] = 0x22;
    headers[0x80 + 24] = 0x0b, headers[0x80 + 25] = 0x02;
    // The bare headers, and the same headers followed by 5000 bytes of 0xff. Each must get the
    // default icon and a log line naming the game icon. Neither may create the icons folder.
    for (const std::string& bytes : {headers, headers + std::string(5000, '\xff')}) {
        Player player;
        fs::create_directories(player.home / "game");
        test::WriteFile(player.home / "game/play.exe", bytes);
        std::string logged;
        ::testing::internal::CaptureStdout();
        const ShortcutsMade made =
            CreateDesktopShortcut(player.home / "game", player.shortcuts, {},
                                  [&logged](const std::string& line) { logged += line; });
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(made.icon, "applications-games");
        EXPECT_THAT(logged, HasSubstr("game icon:"));
        EXPECT_FALSE(fs::exists(player.home / ".local/share/icons"));
        EXPECT_THAT(player.MenuEntry(), HasSubstr("Icon=applications-games\n"));
    }
}

}  // namespace
}  // namespace enqx
