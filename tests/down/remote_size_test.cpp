// The engine's remote-size query: the HTTP client's messages reach the engine's log.
#include "down/remote_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "down/engine.h"
#include "down/wire_expectations.h"
#include "support/script_server.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::Answer;
using test::LogCapture;
using test::Messages;
using test::ScriptServer;
using test::ServerConnection;
using test::StatusReply;

TEST(RemoteSize, AddsTheSizesByProtocol) {
    ScriptServer server(Answer(StatusReply(200, "Content-Length: 1000\r\n")));
    // This ftp server says nothing on any connection it accepts, so an ftp size query against it
    // can never learn a size.
    ScriptServer ftp([](ServerConnection&) {});
    const StopFlag stop{0};
    LogCapture capture;
    test::ConsoleCapture console;
    Engine engine(test::Recording(capture, console));
    EXPECT_EQ(GetRemoteFileSize(engine, server.Url("/a"), &stop), 1000);
    EXPECT_EQ(
        GetRemoteFileSize(engine, server.Url("/a") + "\r\n" + server.Url("/b") + "\r\n", &stop),
        2000);
    // A file URL is not a protocol the query handles, and it adds 0 to the sum.
    EXPECT_EQ(GetRemoteFileSize(engine, "file:///etc/passwd\r\n", &stop), 0);
    // An ftp mirror is reached but never tells a size; a failed line makes the sum negative.
    EXPECT_EQ(
        GetRemoteFileSize(engine, "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/f", &stop),
        -1);
    // 1000 from the HTTP mirror plus -1 from the silent ftp mirror gives 999: a failed line does
    // not stop the other lines from being added.
    EXPECT_EQ(
        GetRemoteFileSize(
            engine, server.Url("/a") + "\r\nftp://127.0.0.1:" + std::to_string(ftp.port()) + "/f",
            &stop),
        999);
    // A URL of more than 2040 characters fails as a whole with -1.
    EXPECT_EQ(GetRemoteFileSize(engine, "http://127.0.0.1/" + std::string(2040, 'x'), &stop), -1);
    // Exactly one message reaches the log across all the queries above.
    EXPECT_EQ(Messages(capture), std::vector<std::string>{"JudgeProtocol null\n"});
    // Both ftp queries reached the server, with one connection each.
    ASSERT_TRUE(ftp.WaitUntilServed(2));
    EXPECT_EQ(ftp.ConnectionCount(), 2u);
    EXPECT_EQ(ftp.Received()[0], "");  // nothing is said on the control connection

    // Once the engine is not ready, a query that succeeded above returns -1.
    engine.ready = false;
    EXPECT_EQ(GetRemoteFileSize(engine, server.Url("/a"), &stop), -1);
}

// A URL with no path fails before any network step and logs SplitUrl error; a port whose server
// has already gone out of scope logs each of its tries and the give-up before the connect error.
TEST(RemoteSize, FtpFailuresLogTheirStep) {
    std::string closed;
    {
        ScriptServer gone([](ServerConnection&) {});
        closed = "ftp://127.0.0.1:" + std::to_string(gone.port()) + "/f";
    }
    LogCapture capture;
    test::ConsoleCapture console;
    const Engine engine(test::Recording(capture, console));
    const StopFlag stop{0};
    EXPECT_EQ(GetFtpFileSize(engine, "ftp://no-path", &stop), -1);
    EXPECT_EQ(GetFtpFileSize(engine, closed, &stop), -1);
    EXPECT_EQ(Messages(capture),
              (std::vector<std::string>{"SplitUrl error\n", "超时：0次\n", "超时：1次\n",
                                        "超时：2次\n", "超时退出!\n", "Ftp ConnWithTime error\n"}));
}

}  // namespace
}  // namespace enqx
