// Writes the disk refuses: the file may grow only to a limit (RLIMIT_FSIZE, with SIGXFSZ ignored
// so that the refused write fails with EFBIG). Retrying cannot help, so the task ends with 0,
// and what it leaves behind claims nothing that was not written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "curl_test_support.h"
#include "down/block_log.h"
#include "down/down_segment.h"
#include "down/exports.h"
#include "support/script_server.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::Content;
using test::FileReply;
using test::ReadFile;
using test::ScriptServer;
using test::TempDir;

// Lowers the soft file-size limit of the process while it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit saved_{};
    sighandler_t oldHandler_;
};

class DiskFault : public ::testing::Test {
  protected:
    test::LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_)};
    TempDir dir_;
};

TEST_F(DiskFault, SegmentedGivesUpAndItsLogMatchesTheFile) {
    const std::string body = Content(300000);
    std::vector<std::unique_ptr<ScriptServer>> mirrors;
    std::string list;
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        mirrors.push_back(
            std::make_unique<ScriptServer>(test::FileHandler({{"/f/enqx.7z", FileReply(body)}}),
                                           ScriptServer::Options{.address = address}));
        list += mirrors.back()->Url("/f/enqx.7z") + "\r\n";
    }
    {
        FileSizeLimit limit(100000);  // the second segment starts at 150000
        EXPECT_EQ(engine_.DownN1(list.c_str(), dir_.path().c_str(), nullptr, 2, 500), 0);
    }
    EXPECT_TRUE(log_.Contains("write fail, give up\n"));
    const std::string target = dir_ / "enqx.7z";
    SegmentList segments;
    std::unique_ptr<BlockLog> log;
    ASSERT_TRUE(LoadBlockLog(engine_, target, segments, log));
    const std::string onDisk = ReadFile(target);
    for (const auto& segment : segments) {
        const uint64_t done = segment->done.load();
        if (done == 0)
            continue;  // claims nothing
        ASSERT_LE(segment->start + done, onDisk.size());
        EXPECT_EQ(onDisk.substr(segment->start, done), body.substr(segment->start, done));
    }
}

TEST_F(DiskFault, CurlKeepsOnlyWholeBytesInThePartialFile) {
    const std::string body = Content(1 << 20);
    ScriptServer server(test::FileHandler({{"/f/a.bin", FileReply(body)}}), {.tls = true});
    const std::string list = server.Url("/f/a.bin") + "\r\n";
    {
        FileSizeLimit limit(300000);
        EXPECT_EQ(engine_.DownNN(list.c_str(), dir_.path().c_str(), nullptr, 6, 500), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.bin"));
    const std::string partial = ReadFile(dir_ / "a.bin.rj!");
    EXPECT_LE(partial.size(), 300000u);
    EXPECT_EQ(partial, body.substr(0, partial.size()));
}

}  // namespace
}  // namespace enqx
