// The length a reply announces: read from the header line of that name only, and never wrapped
// when sizes from peers are added.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "down/engine.h"
#include "down/remote_size.h"
#include "http/http_reply.h"
#include "support/script_server.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::ScriptServer;
using test::ServerConnection;

// The cases cover a lower-case name, a space after the value, a longer header name that only ends
// in Content-Length, a header found only after the blank line, and a value one above the int64_t
// maximum, which gives no length instead of wrapping.
TEST(ContentLength, ReadsTheHeaderLineByNameWithoutRegardToCase) {
    const struct {
        const char* reply;
        std::optional<int64_t> length;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 123\r\n\r\n", 123},
        {"HTTP/1.1 200 OK\r\ncontent-length:77 \r\n\r\n", 77},
        {"HTTP/1.1 200 OK\r\nX-Original-Content-Length: 999\r\nContent-Length: 5\r\n\r\n", 5},
        {"HTTP/1.1 200 OK\r\nX-Original-Content-Length: 999\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 42\r\n", std::nullopt},  // in the body
        {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ContentLength(c.reply), c.length);
    }
}

TEST(RemoteSize, ASumBeyondSixtyFourBitsIsAFailure) {
    test::LogCapture log;
    test::ConsoleCapture console;
    const Engine engine(test::Recording(log, console));
    ScriptServer server([](ServerConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775000\r\n\r\n");
    });
    const StopFlag stop{0};
    const std::string url = server.Url("/f/a.bin");
    // Two mirrors each announce a length near the int64_t maximum, so their sum would pass 2^63 -
    // 1; the query returns -1 and logs the overflow instead of a wrapped total.
    EXPECT_EQ(GetRemoteFileSize(engine, url + "\r\n" + url, &stop), -1);
    EXPECT_TRUE(log.Contains("size overflow\n"));
}

}  // namespace
}  // namespace enqx
