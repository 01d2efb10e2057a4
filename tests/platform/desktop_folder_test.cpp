// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in the configuration folder, $HOME/Desktop
// when there is none; the data and configuration folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/desktop_folder.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

TEST(DesktopFolder, ReadsXdgDesktopDirWithHomeExpanded) {
    const struct {
        const char* userDirs;  // nullptr: no user-dirs.dirs at all
        std::string expected;  // "~" stands for the home folder
    } cases[] = {
        {nullptr, "~/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "~/Schreibtisch"},
        {"# XDG_DESKTOP_DIR=\"$HOME/old\"\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/桌面/\"\n",
         "~/桌面"},
        {"XDG_DESKTOP_DIR=\"/srv/desk \\\"top\\\"\"\n", "/srv/desk \"top\""},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", "~"},
        // Relative, $HOMEX-style or unterminated values are not usable.
        {"XDG_DESKTOP_DIR=\"desk\"\n", "~/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOMEX/desk\"\n", "~/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/desk\n", "~/Desktop"},
    };
    for (const auto& c : cases) {
        test::TempDir home;
        ::mkdir((home / ".config").c_str(), 0755);
        if (c.userDirs)
            test::WriteFile(home / ".config/user-dirs.dirs", c.userDirs);
        const std::string expected =
            c.expected[0] == '~' ? home.path() + c.expected.substr(1) : c.expected;
        EXPECT_EQ(DesktopFolder({home.path() + "/", "", ""}), expected)
            << (c.userDirs ? c.userDirs : "(none)");
    }
}

TEST(DesktopFolder, UsesAnAbsoluteConfigHomeAndIgnoresARelativeOne) {
    test::TempDir home;
    test::TempDir config;
    test::WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/from-config-home\"\n");
    EXPECT_EQ(DesktopFolder({home.path(), config.path(), ""}), home / "from-config-home");
    EXPECT_EQ(DesktopFolder({home.path(), "relative/config", ""}), home / "Desktop");
}

// Where a desktop entry may go: the configured desktop (made when it is missing), the fallback
// only when it is there, and none when the desktop is the home folder (turned off).
TEST(DesktopFolder, UsableDesktopFolderMakesOnlyTheConfiguredOne) {
    const struct {
        const char* userDirs;  // nullptr: no user-dirs.dirs
        bool fallbackThere;    // $HOME/Desktop exists
        const char* usable;    // relative to the home folder; nullptr: none
    } cases[] = {
        {nullptr, true, "Desktop"},
        {nullptr, false, nullptr},
        {"XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n", false, "Escritorio"},
        {"XDG_DESKTOP_DIR=\"$HOME/a/b\"\n", false, "a/b"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userDirs ? c.userDirs : "(none)");
        test::TempDir home;
        ::mkdir((home / ".config").c_str(), 0755);
        if (c.userDirs)
            test::WriteFile(home / ".config/user-dirs.dirs", c.userDirs);
        if (c.fallbackThere)
            ::mkdir((home / "Desktop").c_str(), 0755);
        std::string why;
        const std::optional<std::string> usable = UsableDesktopFolder({home.path(), "", ""}, why);
        if (!c.usable) {
            EXPECT_FALSE(usable);
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_TRUE(usable) << why;
        EXPECT_EQ(*usable, home / c.usable);
        struct stat st {};
        EXPECT_EQ(::stat(usable->c_str(), &st), 0);
    }
}

TEST(DesktopFolder, DataAndConfigHomesFollowTheirVariables) {
    EXPECT_EQ(DataHome({"/home/p/", "", ""}), "/home/p/.local/share");
    EXPECT_EQ(DataHome({"/home/p", "", "/data/"}), "/data");
    EXPECT_EQ(DataHome({"/home/p", "", "relative"}), "/home/p/.local/share");
    EXPECT_EQ(ConfigHome({"/home/p", "", ""}), "/home/p/.config");
    EXPECT_EQ(ConfigHome({"/home/p", "/etc/p", ""}), "/etc/p");
}

}  // namespace
}  // namespace enqx
