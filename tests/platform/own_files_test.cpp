// Files of the installer in folders that other users may write to: what is planted where one of
// them belongs (a link, a hard link, a FIFO, another user's file) is removed, never written
// through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/fd_io.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Planted {
    const char* name;
    std::function<void(const std::string& path, const std::string& victim)> plant;
};

const Planted kPlanted[] = {
    {"link to a file",
     [](const std::string& p, const std::string& v) { fs::create_symlink(v, p); }},
    {"dangling link",
     [](const std::string& p, const std::string& v) { fs::create_symlink(v + ".new", p); }},
    {"hard link", [](const std::string& p, const std::string& v) { fs::create_hard_link(v, p); }},
    {"FIFO",
     [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
    {"another user's file",
     [](const std::string& p, const std::string&) {
         WriteFile(p, "theirs");
         if (::geteuid() == 0) {
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         }
     }},
};

TEST(OwnFiles, WhatIsPlantedWhereAFileBelongsIsReplacedNeverWrittenThrough) {
    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.name);
        if (std::string(planted.name) == "another user's file" && ::geteuid() != 0)
            continue;  // only root can give a file away
        TempDir dir;
        const std::string victim = dir / "victim";
        const std::string path = dir / "data.rpk.rj!";
        WriteFile(victim, "precious");
        planted.plant(path, victim);

        const int fd = OpenOwnFileForWriting(path, O_APPEND);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_TRUE(WriteFully(fd, "mine", 4));
        ::close(fd);
        EXPECT_EQ(ReadFile(victim), "precious");
        EXPECT_FALSE(fs::exists(victim + ".new"));
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(ReadFile(path), "mine");
    }
}

TEST(OwnFiles, AFileOfOursIsAppendedToOrTruncatedInPlace) {
    TempDir dir;
    const std::string path = dir / "f.rj!";
    WriteFile(path, "abc");
    int fd = OpenOwnFileForWriting(path, O_APPEND);
    ASSERT_TRUE(WriteFully(fd, "def", 3));
    ::close(fd);
    EXPECT_EQ(ReadFile(path), "abcdef");
    fd = OpenOwnFileForWriting(path, O_TRUNC);
    ::close(fd);
    EXPECT_EQ(ReadFile(path), "");
}

// A record or setting that is a link is never read through (its target stays private) nor
// written through (the write replaces the link with a file of its own).
TEST(OwnFiles, ProfileFilesNeverFollowALink) {
    TempDir dir;
    const std::string secret = dir / "secret.ini";
    const std::string record = dir / "downinfo.ini";
    WriteFile(secret, "[Install]\nkey=secret\n");
    fs::create_symlink(secret, record);
    EXPECT_EQ(ReadProfileString(record, "Install", "key", "none", 64), "none");
    ASSERT_TRUE(WriteProfileString(record, "Install", "key", "mine"));
    EXPECT_FALSE(fs::is_symlink(record));
    EXPECT_EQ(ReadProfileString(record, "Install", "key", "none", 64), "mine");
    EXPECT_EQ(ReadFile(secret), "[Install]\nkey=secret\n");

    const std::string created = dir / "created.ini";
    fs::create_symlink(secret, created);
    ASSERT_TRUE(CreateProfileFile(created, "[Install]\n"));
    EXPECT_FALSE(fs::is_symlink(created));
    EXPECT_EQ(ReadFile(secret), "[Install]\nkey=secret\n");
}

TEST(OwnFiles, MakeRealFolderReplacesALinkToAFolder) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "tmp_download");
    ASSERT_TRUE(MakeRealFolder(dir / "tmp_download"));
    EXPECT_FALSE(fs::is_symlink(dir / "tmp_download"));
    EXPECT_TRUE(fs::is_directory(dir / "tmp_download"));
    EXPECT_TRUE(MakeRealFolder(dir / "tmp_download"));  // a real folder stays
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(MakeRealFolder(dir / "file"));
}

}  // namespace
}  // namespace enqx
