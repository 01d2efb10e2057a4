// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in the configuration folder, $HOME/Desktop
// when there is none.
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
        EXPECT_EQ(DesktopFolder({home.path() + "/", ""}), expected)
            << (c.userDirs ? c.userDirs : "(none)");
    }
}

TEST(DesktopFolder, UsesAnAbsoluteConfigHomeAndIgnoresARelativeOne) {
    test::TempDir home;
    test::TempDir config;
    test::WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/from-config-home\"\n");
    EXPECT_EQ(DesktopFolder({home.path(), config.path()}), home / "from-config-home");
    EXPECT_EQ(DesktopFolder({home.path(), "relative/config"}), home / "Desktop");
}

}  // namespace
}  // namespace enqx
