/*
 * Checks GetHttpFileSize, which sends a GET for a URL and returns the reply's Content-Length,
 * against loopback servers that give one fixed answer to every connection. The tests cover the
 * request sent, a table of unusable replies (each tried five times, with its log lines), a 301
 * followed to a second server, and split and connection failures that end without retry.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

#include "http/http_client.h"
#include "support/http_wire.h"
#include "support/net_log_recorder.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::Answer;
using test::ExpectedGet;
using test::FileReply;
using test::ScriptServer;
using test::ServerConnection;
using test::StatusReply;

TEST(HttpSize, SendsTheLongGetAndReadsTheLength) {
    ScriptServer server(Answer(StatusReply(200, "Content-Length: 123\r\n")));
    const StopFlag stop{0};
    // The path is sent with %20 left encoded.
    EXPECT_EQ(GetHttpFileSize(server.Url("/sp_qx/a%20b.7z"), &stop, SilentNetLog()), 123);
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0], ExpectedGet("/sp_qx/a%20b.7z", "", "127.0.0.1"));
}

struct SizeCase {
    const char* name;
    std::string reply;
    // These lines are expected once per try. The test repeats them five times and adds the final
    // "no http 6".
    std::vector<std::string> log;  // per try
};

TEST(HttpSize, FailedTriesLogAndGiveUpAfterFive) {
    // The 1000-byte pad pushes Content-Length beyond the first 1024 bytes of the reply, where it
    // is not found.
    const std::string farHeader =
        "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1000, 'p') + "\r\nContent-Length: 123\r\n\r\n";
    // A 302 and a 500 log nothing per try. Twenty nines exceed the largest int64_t (19 digits).
    // The long Location is 17 + 2030 = 2047 characters and fails after "Jmp" is logged.
    const SizeCase cases[] = {
        {"length beyond the first 1024 bytes", farHeader, {"no http 4\n"}},
        {"302 is not followed", StatusReply(302, "Location: /elsewhere\r\n"), {}},
        {"301 without Location", StatusReply(301), {"Jmp\n", "no http 2\n"}},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", {"no http 1\n"}},
        {"nothing received", "", {"recv error\n"}},
        {"no length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", {"no http 4\n"}},
        {"negative length", StatusReply(200, "Content-Length: -5\r\n"), {"no http 4\n"}},
        {"length not a number", StatusReply(200, "Content-Length: 12ab\r\n"), {"no http 4\n"}},
        {"length too large",
         StatusReply(200, "Content-Length: 99999999999999999999\r\n"),
         {"no http 4\n"}},
        {"500", StatusReply(500), {}},
        {"Location over 2047",
         StatusReply(301, "Location: http://127.0.0.1/" + std::string(2030, 'l') + "\r\n"),
         {"Jmp\n", "no http 2\n"}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::NetLogRecorder log;
        ScriptServer server(Answer(c.reply));
        const StopFlag stop{0};
        EXPECT_EQ(GetHttpFileSize(server.Url("/f"), &stop, log), -1);
        // Five connections show five tries before the call gives up.
        EXPECT_EQ(server.ConnectionCount(), 5u);
        std::vector<std::string> expected;
        for (int i = 0; i < 5; ++i)
            expected.insert(expected.end(), c.log.begin(), c.log.end());
        expected.push_back("no http 6\n");
        EXPECT_EQ(log.messages(), expected);
    }
}

TEST(HttpSize, FollowsA301BetweenTries) {
    ScriptServer target(Answer(StatusReply(200, "Content-Length: 77\r\n")));
    ScriptServer mover(Answer(StatusReply(301, "Location: " + target.Url("/new") + "\r\n")));
    test::NetLogRecorder log;
    const StopFlag stop{0};
    // The 301 points at a second server. One "Jmp" is logged, and the target receives the new
    // path.
    EXPECT_EQ(GetHttpFileSize(mover.Url("/old"), &stop, log), 77);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Jmp\n"});
    EXPECT_EQ(target.Received()[0], ExpectedGet("/new", "", "127.0.0.1"));
}

TEST(HttpSize, SplitAndConnectionFailuresEndAtOnce) {
    test::NetLogRecorder log;
    const StopFlag stop{0};
    // A URL with nothing after the host fails to split and is logged once.
    EXPECT_EQ(GetHttpFileSize("http://no-slash", &stop, log), -1);
    const StopFlag stopped{1};
    // The set flag makes the connection fail at once, so port 9 is never reached, and no second
    // try follows.
    EXPECT_EQ(GetHttpFileSize("http://127.0.0.1:9/f", &stopped, log), -1);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"SplitUrl error\n", "Http ConnWithTime error\n"}));
}

}  // namespace
}  // namespace enqx
