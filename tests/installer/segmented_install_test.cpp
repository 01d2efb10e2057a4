// Whole installations whose files go over several connections and all three mirrors at once:
// one mirror failing in the middle of its ranges, one serving wrong bytes. Each ends with the
// release's files byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "install_harness.h"
#include "support/script_server.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::FileReply;
using test::InstallHarness;
using test::ScriptServer;
using test::ServerConnection;

// Segments for the harness's small release: the package (3 MB) and the larger data files go over
// several connections in small ranges.
InstallerDeps SegmentedDeps(InstallHarness& h) {
    InstallerDeps deps = h.Deps();
    deps.connectionsPerFile = 8;
    deps.engineHooks.segments.minFileBytes = 256 * 1024;
    deps.engineHooks.segments.minRangeBytes = 64 * 1024;
    deps.engineHooks.segments.maxRequestBytes = 256 * 1024;
    deps.engineHooks.lowSpeedTime = std::chrono::seconds(2);
    return deps;
}

// Every file below `folder` by its URL path ("/1/enqx.7z").
std::map<std::string, std::string> TreeOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), folder).string()] = test::ReadFile(entry.path());
    }
    return files;
}

// A mirror serving the release whose package's first GET is cut after `cutAfter` bytes and whose
// later connections all close at once: a mirror that went away in the middle of a range.
ScriptServer::Handler DyingMirror(std::map<std::string, std::string> files, int64_t cutAfter,
                                  std::shared_ptr<std::atomic<int>> packageGets) {
    return [files = std::move(files), cutAfter, packageGets](ServerConnection& c) {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty())
                return;
            const std::string target = test::RequestTarget(request);
            const auto found = files.find(target);
            if (found == files.end()) {
                if (!c.Send(test::StatusReply(404)))
                    return;
                continue;
            }
            FileReply reply(found->second);
            if (target.size() >= 8 && target.substr(target.size() - 8) == "/enqx.7z" &&
                test::RequestMethod(request) == "GET") {
                if (packageGets->fetch_add(1) > 0) {
                    c.Close();
                    return;
                }
                reply.closeAfter = cutAfter;
            }
            if (!test::ServeFile(c, request, reply))
                return;
        }
    };
}

TEST(SegmentedInstall, AMirrorDyingMidRangeLeavesItsRangesToTheOthers) {
    InstallHarness h;
    // The two probed mirrors hold each connection to 1 MB/s, so every mirror gets ranges; the
    // third, never probed, is asked only for ranges, and dies in the middle of its first.
    test::NginxFixture nginx(h.mirror(), test::NginxOptions{"", "", "1m"});
    auto packageGets = std::make_shared<std::atomic<int>>(0);
    ScriptServer dying(DyingMirror(TreeOf(h.mirror()), 100000, packageGets),
                       ScriptServer::Options{true, "127.0.0.3"});
    h.UseMirrors(nginx.BaseUrl(1), nginx.BaseUrl(2), dying.Url("/"));
    h.Start(SegmentedDeps(h));
    ASSERT_TRUE(h.InstallAndWait());
    h.ExpectReleaseIn(h.installFolder());
    EXPECT_GE(packageGets->load(), 1) << "the dying mirror was never asked for the package";
    EXPECT_FALSE(fs::exists(h.installFolder() + "tmp_download/enqx.7z.rj!.dat"));
    h.Stop();
}

TEST(SegmentedInstall, AMirrorServingWrongBytesIsLeftAndTheInstallationEndsWhole) {
    // Signed: the wrong block is known once it is on disk. Unsigned: the package's hash fails.
    for (const bool signedRelease : {true, false}) {
        SCOPED_TRACE(signedRelease ? "signed block digests" : "check-list hash only");
        InstallHarness h;
        const std::string damaged = h.CopyOfMirror("damaged");
        {
            // Late in the package, in the ranges the third mirror is given first.
            const std::string package = damaged + "/1/enqx.7z";
            const uint64_t size = fs::file_size(package);
            std::fstream file(package, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(size * 5 / 6));
            file.write("DAMAGED", 7);
        }
        test::NginxFixture good(h.mirror(), test::NginxOptions{"", "", "1m"});
        test::NginxFixture bad(damaged, test::NginxOptions{"", "", "1m"});
        h.UseMirrors(good.BaseUrl(1), good.BaseUrl(2), bad.BaseUrl(3));
        InstallerDeps deps = SegmentedDeps(h);
        if (!signedRelease)
            deps.releaseKey.reset();
        h.Start(std::move(deps));
        ASSERT_TRUE(h.InstallAndWait());
        h.ExpectReleaseIn(h.installFolder());
        h.Stop();
        EXPECT_NE(bad.AccessLog().find("enqx.7z"), std::string::npos)
            << "the damaged mirror was never asked";
    }
}

}  // namespace
}  // namespace enqx
