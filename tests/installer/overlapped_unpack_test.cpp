// The package unpacked while it downloads, in whole installations against nginx mirrors: the
// result is the release's, and every way a run can end leaves nothing staged under a final name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "install_harness.h"
#include "platform/text.h"
#include "support/disk_fault.h"
#include "support/run_tool.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;

void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The harness's release with a package of many blocks: six more files of 200 KB that do not
// pack, in blocks of 128 KiB input, and an empty folder; the harness's large asset goes, to keep
// the test short.
void UseManyBlockRelease(InstallHarness& h) {
    fs::remove(h.Path("game/package/assets/world.map"));
    for (int i = 0; i < 6; ++i)
        Put(h.Path("game/package/blocks/b" + std::to_string(i) + ".bin"),
            test::IncompressibleBytes(200000, i));
    fs::create_directories(h.Path("game/package/saves"));
    fs::remove_all(h.mirror());
    const test::ToolRun build = test::RunTool(
        ENQX_RELEASE_TOOL, {"build", h.Path("game"), h.mirror(), "--version", "1.0.3",
                            "--block-size", "128K", "--sign", test::LocalSigningKeyFile()});
    ASSERT_EQ(build.status, 0) << build.err;
}

// The package replaced by one that 7zz made from the same folder (`arguments` before the
// archive name), and the check list's line for it changed to match.
void UsePackageMadeBy7zz(InstallHarness& h, const std::string& arguments) {
    const std::string package = h.mirror() + "/1/enqx.7z";
    fs::remove(package);
    const test::ToolRun made =
        test::RunTool("/bin/sh", {"-c", "cd '" + h.Path("game/package") + "' && 7zz a -bd -bso0 " +
                                            arguments + " '" + package + "' ."});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string listPath = h.mirror() + "/1.0.3/checkdownloadlist.dat";
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08X", ComputeFileHash(package));
    const std::string list = std::regex_replace(
        ReadFile(listPath), std::regex(R"(enqx\.7z \[([^\]]*)\] \[\d+\] \[[0-9A-Fa-f]+\])"),
        "enqx.7z [$1] [" + std::to_string(fs::file_size(package)) + "] [" + hash + "]");
    std::ofstream(listPath, std::ios::binary) << list;
    // Signed again for the new package and list.
    const test::ToolRun signed_ = test::RunTool(
        ENQX_RELEASE_TOOL, {"sign", h.mirror(), "--key", test::LocalSigningKeyFile()});
    ASSERT_EQ(signed_.status, 0) << signed_.err;
}

void ExpectInstalledPackage(InstallHarness& h) {
    const std::string install = h.installFolder();
    for (const std::string& file : InstallHarness::FilesBelow(h.Path("game/package")))
        EXPECT_EQ(ReadFile(install + file), ReadFile(h.Path("game/package/" + file))) << file;
    EXPECT_TRUE(fs::is_directory(install + "saves"));
    EXPECT_EQ(ReadFile(install + "data.rpk"), ReadFile(h.Path("game/data/data.rpk")));
    EXPECT_FALSE(fs::exists(install + "tmp_download/staging"));
}

std::string StagingOf(InstallHarness& h) {
    return h.installFolder() + "tmp_download/staging";
}

// Whether a whole file has been staged while the package's partial file is still there.
bool StagedDuringDownload(InstallHarness& h) {
    std::error_code error;
    if (!fs::exists(h.installFolder() + "tmp_download/enqx.7z.rj!", error))
        return false;
    for (auto it = fs::recursive_directory_iterator(StagingOf(h), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && it->path().filename().string().starts_with("b"))
            return true;
    }
    return false;
}

bool WaitForStaging(InstallHarness& h) {
    for (int i = 0; i < 1200; ++i) {
        if (StagedDuringDownload(h))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// How many times nginx answered the range of the package's signature header.
int SignatureRanges(const test::NginxFixture& nginx) {
    std::istringstream log(nginx.AccessLog());
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find("/1/enqx.7z") != std::string::npos &&
                 line.find(" 206 ") != std::string::npos && line.ends_with(" bytes=0-31");
    return count;
}

TEST(OverlappedUnpack, BlocksAreStagedDuringTheDownloadAndTheInstallEndsIdentical) {
    InstallHarness h;
    UseManyBlockRelease(h);
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "1m"});
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    EXPECT_TRUE(WaitForStaging(h)) << "nothing staged before the last byte";
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished))
        << testing::PrintToString(h.ErrorTypes()) << nginx.AccessLog();
    ExpectInstalledPackage(h);
    EXPECT_EQ(SignatureRanges(nginx), 1);
    h.Stop();
    EXPECT_TRUE(h.ErrorTypes().empty());
}

TEST(OverlappedUnpack, PauseOrAKillMidBlockThenTheNextRunFinishesIdentical) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "paused");
        InstallHarness h;
        UseManyBlockRelease(h);
        h.ServeMirrors({"", "", "1m"});
        h.Start(h.Deps());
        h.Command([](InstallerController& c) { c.Install(); });
        ASSERT_TRUE(WaitForStaging(h));
        if (kill) {
            // The controller goes away as with a process that is killed: the partial files and
            // the staging stay; the next process starts the staging afresh.
            h.Stop();
            h.view().notices_.clear();
            h.Start(h.Deps());
            h.Command([](InstallerController& c) { c.Install(); });
        } else {
            h.Command([](InstallerController& c) { c.Pause(); });
            ASSERT_TRUE(h.view().WaitUntil([](const test::RecordingView& v) {
                return v.layout_.shown == BigButton::Continue;
            }));
            h.Command([](InstallerController& c) { c.Continue(); });
        }
        ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
        ExpectInstalledPackage(h);
        h.Stop();
        EXPECT_TRUE(h.ErrorTypes().empty());
    }
}

TEST(OverlappedUnpack, APackageDamagedInItsLastBlockLeavesNothingStagedAndRestartsAsBefore) {
    InstallHarness h;
    UseManyBlockRelease(h);
    const std::string damaged = h.CopyOfMirror("damaged");
    {
        // A byte of the last block's packed data (just before the end header) changed.
        const std::string package = damaged + "/1/enqx.7z";
        const std::string bytes = ReadFile(package);
        uint64_t headerAt = 32;
        for (int i = 0; i < 8; ++i)
            headerAt += uint64_t{static_cast<unsigned char>(bytes[12 + i])} << (8 * i);
        std::fstream file(package, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(headerAt - 1000));
        file.put(static_cast<char>(bytes[headerAt - 1000] ^ 0x55));
    }
    test::NginxFixture bad(damaged);
    test::NginxFixture good(h.mirror());
    h.UseMirrors(bad.BaseUrl(1), "https://127.0.0.1:" + std::to_string(test::FindFreePort()) + "/",
                 good.BaseUrl(3));
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Restarting));
    // The failed package took its staging with it.
    EXPECT_FALSE(fs::exists(StagingOf(h)) && !fs::is_empty(StagingOf(h)) &&
                 !fs::exists(h.installFolder() + "tmp_download/enqx.7z.rj!"));
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    ExpectInstalledPackage(h);
    h.Stop();
    const std::vector<std::string> errors = h.ErrorTypes();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "33"), errors.end());
}

// The most bytes below `folder` at any moment while `running` holds, sampled often.
class FolderPeak {
  public:
    explicit FolderPeak(std::string folder)
        : watcher_([this, folder = std::move(folder)] {
              while (running_.load()) {
                  uint64_t bytes = 0;
                  std::error_code error;
                  for (auto it = fs::recursive_directory_iterator(folder, error);
                       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                      if (it->is_regular_file(error))
                          bytes += it->file_size(error);
                  }
                  peak_.store(std::max(peak_.load(), bytes));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~FolderPeak() { Stop(); }
    uint64_t Stop() {
        running_.store(false);
        if (watcher_.joinable())
            watcher_.join();
        return peak_.load();
    }

  private:
    std::atomic<bool> running_{true};
    std::atomic<uint64_t> peak_{0};
    std::thread watcher_;
};

// A package of zero runs: a few KB that declare 96 MB unpacked, far beyond what any release packs
// to. On a small disk nothing of it is decoded ahead of its verification (staging stays empty,
// where it used to fill the disk), whether the release is unsigned (the declared size is
// implausible for the packed size) or signed (the signed size is believed, and it does not fit
// the drive); once verified the extraction is told there is no room.
TEST(OverlappedUnpack, AZeroRunPackageIsNeverUnpackedAheadOnASmallDisk) {
    for (const bool signedRelease : {false, true}) {
        SCOPED_TRACE(signedRelease ? "signed" : "unsigned");
        InstallHarness h;
        fs::remove(h.Path("game/package/assets/world.map"));
        for (int i = 0; i < 6; ++i)
            Put(h.Path("game/package/zeros/z" + std::to_string(i) + ".bin"),
                std::string(16 << 20, '\0'));
        fs::remove_all(h.mirror());
        std::vector<std::string> arguments = {"build", h.Path("game"), h.mirror(), "--version",
                                              "1.0.3", "--block-size", "4M"};
        if (signedRelease)
            arguments.insert(arguments.end(), {"--sign", test::LocalSigningKeyFile()});
        const test::ToolRun build = test::RunTool(ENQX_RELEASE_TOOL, arguments);
        ASSERT_EQ(build.status, 0) << build.err;
        ASSERT_LT(fs::file_size(h.mirror() + "/1/enqx.7z"), (96u << 20) / 100);
        h.ServeMirrors({"", "", "1m"});
        test::FaultyFolder disk(test::DiskFault::DiskFull, 24 << 20);
        if (!disk.ready())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        disk.Arm();
        InstallerDeps deps = h.Deps();
        deps.firstRestartDelay = std::chrono::milliseconds(10);
        if (!signedRelease)
            deps.releaseKey.reset();
        h.Start(std::move(deps));
        const std::string folder = disk.path() + "/game/";
        FolderPeak staging(folder + "tmp_download/staging");
        h.Command([&](InstallerController& c) {
            c.SetInstallFolderField(Utf8ToUtf16(folder));
            c.Install();
        });
        ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::FolderUnusable)) << h.view().Describe();
        EXPECT_EQ(staging.Stop(), 0u);
        EXPECT_TRUE(h.view().Read<bool>([&](const test::RecordingView& v) {
            return !v.questions_.empty() &&
                   Utf16ToUtf8(v.questions_.back().text).find("el disco está lleno") !=
                       std::string::npos;
        })) << h.view().Describe();
    }
}

TEST(OverlappedUnpack, AMirrorIgnoringRangesIsInstalledFromInTheOrderBefore) {
    InstallHarness h;
    UseManyBlockRelease(h);
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "", true});
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    ExpectInstalledPackage(h);
    EXPECT_EQ(nginx.AccessLog().find(" 206 "), std::string::npos);
    h.Stop();
}

// (A one-block package of 7zz takes the path of every one-block package: unpacked after the
// download; extract's tests decode 7zz's packages of one and of many blocks.)
TEST(OverlappedUnpack, APackageMadeBy7zzInManyBlocksWithItsPackedEndHeader) {
    InstallHarness h;
    UseManyBlockRelease(h);
    UsePackageMadeBy7zz(h, "-mx=1 -ms=128k");
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "1m"});
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    EXPECT_TRUE(WaitForStaging(h)) << "nothing staged before the last byte";
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    ExpectInstalledPackage(h);
    EXPECT_EQ(SignatureRanges(nginx), 1);
    h.Stop();
    EXPECT_TRUE(h.ErrorTypes().empty());
}

}  // namespace
}  // namespace enqx
