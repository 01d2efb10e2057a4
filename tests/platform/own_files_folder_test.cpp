// The folder for the program's own files: the program folder when run from a build, the user's
// XDG state folder (private, made on demand) when installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/own_files_folder.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(OwnFilesFolder, AnInstalledLayoutIsTold) {
    test::TempDir build;
    ::mkdir((build / "src").c_str(), 0755);
    ::mkdir((build / "src/app").c_str(), 0755);
    const struct {
        std::string folder;
        bool installed;
    } cases[] = {
        {"/usr/lib/enqx/", true},
        {"/usr/bin/", true},
        {"/usr/local/bin/", true},
        {"/tmp/root.x/usr/lib/enqx/", true},  // a package unpacked into another root
        {build.path() + "/", false},          // a build folder the user writes
        {build.path() + "/src/app/", false},
        {"/no/such/folder/", true},  // not writable, whatever it is called
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInstalledProgramFolder(c.folder), c.installed) << c.folder;
    }
}

TEST(OwnFilesFolder, StateFolderFollowsXdgStateHomeAndIsMadePrivate) {
    test::TempDir home;
    test::TempDir stateHome;
    const struct {
        std::string stateHome;
        std::string expected;
    } cases[] = {
        {"", home / ".local/state/enqx/"},
        {"relative/state", home / ".local/state/enqx/"},  // only an absolute value counts
        {stateHome.path() + "//", stateHome / "enqx/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserStateFolder({home.path() + "/", c.stateHome}), c.expected) << c.stateHome;
        EXPECT_EQ(ModeOf(c.expected), 0700u) << c.expected;
    }
    EXPECT_EQ(ModeOf(home / ".local"), 0700u);

    // A folder of the user's that others can write is made private before it is used.
    ::chmod((stateHome / "enqx").c_str(), 0777);
    EXPECT_EQ(UserStateFolder({home.path(), stateHome.path()}), stateHome / "enqx/");
    EXPECT_EQ(ModeOf(stateHome / "enqx"), 0700u);
}

TEST(OwnFilesFolder, RefusesALinkOrAFileInPlaceOfTheStateFolder) {
    test::TempDir home;
    test::TempDir elsewhere;
    test::TempDir build;
    const std::string installed = "/usr/lib/enqx/";
    ::mkdir((home / "linked").c_str(), 0700);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (home / "linked/enqx").c_str()), 0);
    test::WriteFile(home / "file", "");
    std::vector<std::string> refused = {home / "linked", home / "file"};
    // Another user's folder, where that user could plant links among the program's files.
    ::mkdir((home / "others").c_str(), 0700);
    ::mkdir((home / "others/enqx").c_str(), 0700);
    if (::chown((home / "others/enqx").c_str(), ::getuid() + 1, ::getgid()) == 0)
        refused.push_back(home / "others");
    for (const std::string& stateHome : refused) {
        EXPECT_EQ(UserStateFolder({home.path(), stateHome}), std::nullopt) << stateHome;
        // An installed program then has no folder of its own: never the shared program folder.
        EXPECT_EQ(OwnFilesFolder(installed, {home.path(), stateHome}), std::nullopt) << stateHome;
    }
    // A build run in place keeps its files beside itself and makes no state folder.
    EXPECT_EQ(OwnFilesFolder(build.path() + "/", {home.path(), ""}), build.path() + "/");
    EXPECT_EQ(InstalledStateFolder(build.path() + "/", {home.path(), ""}), std::nullopt);
    EXPECT_NE(::access((home / ".local").c_str(), F_OK), 0);
    EXPECT_EQ(OwnFilesFolder(installed, {home.path(), ""}), home / ".local/state/enqx/");
    EXPECT_EQ(InstalledStateFolder(installed, {home.path(), ""}), home / ".local/state/enqx/");
}

}  // namespace
}  // namespace enqx
