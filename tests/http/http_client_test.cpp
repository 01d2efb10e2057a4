/*
 * Checks the HTTP client against scripted loopback servers: HttpGetToMemory (a size query, then a
 * fetch into a caller's buffer, following redirects), HttpPostJson (a fixed-template JSON POST),
 * the request text SendRangedGet writes, and the block loop of RecvAll. Helper handlers answer a
 * server's first connection differently from the later ones. Connected wraps a ready socket, and
 * Counted collects RecvAll's progress callbacks. Assertions compare the exact request bytes each
 * server received, the return codes, and whether the length out-parameter was written.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

#include "http/connect.h"
#include "http/http_client.h"
#include "http/socket_io.h"
#include "platform/text.h"
#include "support/http_wire.h"
#include "support/net_log_recorder.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::ExpectedGet;
using test::FileReply;
using test::ScriptServer;
using test::ServerConnection;
using test::StatusReply;

// Serves `body` to the size query (the first request) and lets `second` answer the rest.
ScriptServer::Handler SizeThen(std::string body,
                               std::function<void(ServerConnection&, int)> second) {
    // The counter is held by a shared_ptr, so every copy of the returned handler shares it. It is
    // atomic so that connections served concurrently can each take an index.
    auto count = std::make_shared<std::atomic<int>>(0);
    return [=](ServerConnection& c) {
        const std::string request = c.ReadRequest();
        // Post-increment gives connections the indexes 0, 1, 2 and so on. Index 0 is the size
        // query.
        const int index = (*count)++;
        if (index == 0)
            test::ServeFile(c, request, FileReply(body));
        else
            second(c, index);
    };
}

const SilentNetLog quiet;

// The buffer is filled with 0x7f and length with 12345 before the call. Afterwards, a length still
// at 12345 shows the call never wrote it. The whole buffer, including unwritten bytes, is copied
// to out.
int32_t GetToMemory(const std::string& url, std::string& out, size_t capacity, size_t& length) {
    std::string buffer(capacity, '\x7f');
    length = 12345;
    const int32_t result =
        HttpGetToMemory(Utf8ToUtf16(url), buffer.data(), capacity, &length, quiet);
    out = buffer;
    return result;
}

TEST(HttpGetToMemory, FetchesTheWholeBodyWithATerminator) {
    const std::string body = "5.0.13\r\n";
    ScriptServer server(test::FileHandler({{"/version.dat", FileReply(body)}}));
    std::string buffer;
    size_t length = 0;
    // 1 is success. The capacity of 64 leaves room for the 8-byte body and its terminator.
    ASSERT_EQ(GetToMemory(server.Url("/version.dat"), buffer, 64, length), 1);
    EXPECT_EQ(length, body.size());
    // The byte just past the body must be the zero terminator.
    EXPECT_EQ(buffer.substr(0, body.size() + 1), body + '\0');
    ASSERT_EQ(server.Received().size(), 2u);  // the size query, then the fetch
    EXPECT_EQ(server.Received()[1], ExpectedGet("/version.dat", "", "127.0.0.1"));
}

TEST(HttpGetToMemory, RefusesWhatItCannotHoldOrReach) {
    ScriptServer server(test::FileHandler({{"/f", FileReply(std::string(100, 'x'))}}));
    std::string buffer;
    size_t length = 0;
    // An https URL is refused with 0.
    EXPECT_EQ(GetToMemory("https://127.0.0.1/f", buffer, 64, length), 0);
    // A 100-byte body needs 101 bytes with its terminator, so capacity 100 fails. The connection
    // count shows the fetch was never sent.
    EXPECT_EQ(GetToMemory(server.Url("/f"), buffer, 100, length), 0);  // no room for the zero
    EXPECT_EQ(server.ConnectionCount(), 1u);                           // only the size query
    EXPECT_EQ(GetToMemory(server.Url("/missing"), buffer, 1000, length), 0);
    // No failing call wrote length.
    EXPECT_EQ(length, 12345u);
}

// These calls return success, yet length stays at the sentinel, so a result of 1 alone does not
// prove the body was complete.
TEST(HttpGetToMemory, ABodyThatIsNotTheAnnouncedSizeLeavesLengthUnset) {
    // Closed mid-body, and (within the first block read) more bytes than announced.
    FileReply cut(std::string(3000, 'b'));
    cut.closeAfter = 2000;
    FileReply longer(std::string(100, 'b'));
    longer.extraBody = "tail";
    for (const FileReply& second : {cut, longer}) {
        // The size query announces the length of second.content, so the fetch's body falls short
        // of it (cut) or runs past it (longer).
        ScriptServer server(SizeThen(second.content, [second](ServerConnection& c, int) {
            // SizeThen has already read the real request, so a fixed request line is passed to
            // ServeFile.
            test::ServeFile(c, "GET / HTTP/1.1\r\n\r\n", second);
        }));
        std::string buffer;
        size_t length = 0;
        EXPECT_EQ(GetToMemory(server.Url("/f"), buffer, 4096, length), 1);
        EXPECT_EQ(length, 12345u);
    }
}

TEST(HttpGetToMemory, FailsOnAnErrorStatusOrAMissingHeaderEnd) {
    // The third case pads the header past 1024 bytes, so no header end appears within that much of
    // the reply.
    const std::pair<const char*, std::string> cases[] = {
        {"500", StatusReply(500)},
        {"not HTTP", "hello"},
        {"header block beyond 1024 bytes",
         "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1100, 'p') + "\r\n\r\nbody"},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        ScriptServer server(SizeThen("body", [reply](ServerConnection& c, int) { c.Send(reply); }));
        std::string buffer;
        size_t length = 0;
        EXPECT_EQ(GetToMemory(server.Url("/f"), buffer, 64, length), 0);
    }
}

TEST(HttpGetToMemory, JoinsAHeaderBlockThatArrivesInTwoPieces) {
    ScriptServer server(SizeThen("abcd", [](ServerConnection& c, int) {
        // The header is split in the middle of a field name, with a pause between the pieces. The
        // client must keep reading until the blank line.
        c.Send("HTTP/1.1 200 OK\r\nContent-Le");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.Send("ngth: 4\r\n\r\nabcd");
    }));
    std::string buffer;
    size_t length = 0;
    EXPECT_EQ(GetToMemory(server.Url("/f"), buffer, 64, length), 1);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer.substr(0, 5), std::string("abcd\0", 5));
}

TEST(HttpGetToMemory, FollowsUpToFiveRedirects) {
    // After the size query, the server moves the file `moves` times before serving it.
    for (const int moves : {1, 5, 6}) {
        SCOPED_TRACE(moves);
        // The handler runs on the server's threads, and the port is only known after construction,
        // so the handler reads it when each request arrives.
        std::atomic<int> port{0};  // known once the server listens
        auto server =
            std::make_unique<ScriptServer>(SizeThen("abcd", [&](ServerConnection& c, int i) {
                const std::string moved =
                    "http://127.0.0.1:" + std::to_string(port.load()) + "/moved";
                // i counts fetches from 1. The first `moves` fetches get a 301 with an absolute
                // Location.
                if (i <= moves)
                    c.Send(StatusReply(301, "Location: " + moved + "\r\n"));
                else
                    test::ServeFile(c, "GET / HTTP/1.1\r\n\r\n", FileReply("abcd"));
            }));
        port = server->port();
        std::string buffer;
        size_t length = 0;
        const int32_t result = GetToMemory(server->Url("/f"), buffer, 64, length);
        if (moves <= 5) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(length, 4u);
            EXPECT_EQ(server->Received().back(), ExpectedGet("/moved", "", "127.0.0.1"));
        } else {
            EXPECT_EQ(result, 0);
            // The six moves are answered on connections 2 to 7. The sixth 301 is not followed, so
            // moves = 6 ends in failure.
            EXPECT_EQ(server->ConnectionCount(), 7u);  // size query, first fetch, five moves
        }
        server.reset();
    }
}

// The JSON POST as the statistics service receives it.
std::string ExpectedPost(const std::string& headers, const std::string& body) {
    // The caller's headers are placed verbatim before the fixed lines, with no separator added.
    // The Content-Length is the body size plus one.
    return "POST /pc/event HTTP/1.1\r\n" + headers +
           "Accept: */*\r\n"
           "Content-Type: application/json;charset=utf-8\r\n"
           "Host: 127.0.0.1\r\n"
           "Connection: Keep-Alive\r\n"
           "Content-Length: " +
           std::to_string(body.size() + 1) + "\r\n\r\n\r\n" + body;
}

// Reads the request as announced, answers, then takes whatever else arrives.
void ReadPostAndAnswer(ServerConnection& c) {
    // ReadRequest stops where the request announces its end, and ReadUntilClosed records anything
    // sent beyond that.
    c.ReadRequest();
    c.Send(StatusReply(200));
    c.ReadUntilClosed();
}

TEST(HttpPostJson, SendsTheTemplateByteForByte) {
    ScriptServer server(ReadPostAndAnswer);
    // This header line ends in a bare \n and must be sent unchanged.
    const std::string headers = "_KW_TOKEN_: {\"AppKey\":\"k\"}\n";
    const std::string body = "{\"eventID\":\"Init\"}\n";
    const StopFlag stop{0};
    EXPECT_TRUE(HttpPostJson(server.Url("/pc/event"), headers, &stop, body));
    ASSERT_TRUE(server.WaitUntilServed(1));
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0], ExpectedPost(headers, body));
}

TEST(HttpPostJson, ARequestOver4095BytesIsNotSent) {
    ScriptServer server(ReadPostAndAnswer);
    const StopFlag stop{0};
    // An empty body gives a one-digit Content-Length ("1"), so adding 3 accounts for the four
    // digits both test bodies produce.
    const size_t fixed = ExpectedPost("", "").size() + 3;  // with a four-digit length
    // Content-Length has four digits for both bodies, so the request sizes are exact.
    const std::string fits(4095 - fixed, 'a');
    const std::string tooLong(4096 - fixed, 'a');
    ASSERT_EQ(ExpectedPost("", fits).size(), 4095u);
    EXPECT_TRUE(HttpPostJson(server.Url("/pc/event"), "", &stop, fits));
    // This also returns true, although nothing is sent. The server still records a connection with
    // an empty request.
    EXPECT_TRUE(HttpPostJson(server.Url("/pc/event"), "", &stop, tooLong));
    ASSERT_TRUE(server.WaitUntilServed(2));
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size(), 4095u);
    EXPECT_EQ(received[1], "");
}

TEST(HttpPostJson, UnsplittableUrlIsFalseAndAnUnreachableServerIsTrue) {
    const StopFlag stop{0};
    // A URL with no path after the host cannot be split, so the call returns false.
    EXPECT_FALSE(HttpPostJson("http://no-path", "", &stop, "{}\n"));
    std::string closedUrl;
    {
        // The server is destroyed at the end of this block, so closedUrl names a port with no
        // listener.
        ScriptServer gone([](ServerConnection&) {});
        closedUrl = gone.Url("/pc/event");
    }
    // The result is true here, although nothing was delivered.
    EXPECT_TRUE(HttpPostJson(closedUrl, "", &stop, "{}\n"));
}

TEST(HttpPostJson, AServerThatNeverAnswersDoesNotHoldTheCallerForever) {
    ScriptServer server([](ServerConnection& c) {
        c.ReadRequest();
        c.Stall();
    });
    const StopFlag stop{0};
    EXPECT_TRUE(HttpPostJson(server.Url("/pc/event"), "", &stop, "{}\n"));
}

// The first pair (length 0) sends no Range line. The end of the range is first + length - 1: 333 +
// 333 - 1 = 665, and 5000000000 + 1 - 1 = 5000000000, a value beyond 32 bits.
TEST(SendRangedGet, AddsTheRangeLineOnlyForALength) {
    ScriptServer server([](ServerConnection& c) { c.ReadUntilClosed(); });
    const StopFlag stop{0};
    for (const auto& [first, length] :
         {std::pair<int64_t, int64_t>{0, 0}, {333, 333}, {5000000000LL, 1}}) {
        int socket = kNoSocket;
        ASSERT_EQ(ConnWithTime(socket, 8, 5, "127.0.0.1", server.port(), &stop, nullptr, quiet), 0);
        // The Host line uses the name given here, not the address the socket is connected to.
        SendRangedGet(socket, "mirror.example", "/sp/enqx.7z", first, length);
        CloseSocket(socket);
    }
    ASSERT_TRUE(server.WaitUntilServed(3));
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], ExpectedGet("/sp/enqx.7z", "", "mirror.example"));
    EXPECT_EQ(received[1],
              ExpectedGet("/sp/enqx.7z", "Range: bytes=333-665\r\n", "mirror.example"));
    EXPECT_EQ(received[2], ExpectedGet("/sp/enqx.7z", "Range: bytes=5000000000-5000000000\r\n",
                                       "mirror.example"));
}

// A connected socket to a server that runs `handler`.
class Connected {
  public:
    // server_ is declared before socket_, so the server is listening and socket_ holds kNoSocket
    // before the body connects.
    explicit Connected(ScriptServer::Handler handler) : server_(std::move(handler)) {
        const StopFlag stop{0};
        EXPECT_EQ(ConnWithTime(socket_, 8, 5, "127.0.0.1", server_.port(), &stop, nullptr, quiet),
                  0);
    }
    ~Connected() { CloseSocket(socket_); }
    int socket() const { return socket_; }

  private:
    ScriptServer server_;
    int socket_ = kNoSocket;
};

struct Counted {
    std::vector<int64_t> counts;
    // Matches RecvAll's progress callback. The context is the Counted object passed beside it.
    static void Add(int64_t count, void* context) {
        static_cast<Counted*>(context)->counts.push_back(count);
    }
};

TEST(RecvAll, ReceivesInBlocksOf256AndCountsEach) {
    const std::string data(1000, 'd');
    Connected link([&](ServerConnection& c) {
        c.Send(data);
        c.Stall();
    });
    const StopFlag stop{0}, preempt{0};
    std::string buffer(2000, '\0');
    Counted counted;
    // This receives 1000 bytes, waiting at most 8 seconds per receive. The return value is the
    // byte count received.
    EXPECT_EQ(RecvAll(link.socket(), buffer.data(), 1000, 8, &stop, &preempt, &Counted::Add,
                      &counted, quiet),
              1000);
    EXPECT_EQ(buffer.substr(0, 1000), data);
    int64_t sum = 0;
    for (const int64_t count : counted.counts) {
        // Every callback reports at most 256 bytes, and together they add up to the whole 1000.
        EXPECT_LE(count, 256);
        sum += count;
    }
    EXPECT_EQ(sum, 1000);
}

TEST(RecvAll, EndsOnCloseFlagsOrMissingArguments) {
    test::NetLogRecorder log;
    Connected link([](ServerConnection& c) {
        c.Send(std::string(100, 'x'));
        c.Close();
    });
    const StopFlag clear{0}, set{1};
    std::string buffer(512, '\0');
    // A set pre-emption flag, a set stop flag, a null buffer or a null pre-emption pointer each
    // return 0 without logging.
    EXPECT_EQ(RecvAll(link.socket(), buffer.data(), 512, 8, &clear, &set, nullptr, nullptr, log),
              0);
    EXPECT_EQ(RecvAll(link.socket(), buffer.data(), 512, 8, &set, &clear, nullptr, nullptr, log),
              0);
    EXPECT_EQ(RecvAll(link.socket(), nullptr, 512, 8, &clear, &clear, nullptr, nullptr, log), 0);
    EXPECT_EQ(RecvAll(link.socket(), buffer.data(), 512, 8, &clear, nullptr, nullptr, nullptr, log),
              0);
    EXPECT_EQ(log.messages().size(), 0u);
    // With both flags clear, the call gets the 100 bytes and then the peer's close. It returns 100
    // of the 512 asked and logs the close once.
    EXPECT_EQ(RecvAll(link.socket(), buffer.data(), 512, 8, &clear, &clear, nullptr, nullptr, log),
              100);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Failed recv\n"});
}

TEST(RecvAll, AStopEndsAWait) {
    Connected link([](ServerConnection& c) { c.Stall(); });
    StopFlag stop{0};
    const StopFlag preempt{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Plain assignment stores into the StopFlag as store(1) would.
        stop = 1;
    });
    std::string buffer(16, '\0');
    // A wait of an hour per receive: only the stop can end it within the test's time.
    EXPECT_EQ(
        RecvAll(link.socket(), buffer.data(), 16, 3600, &stop, &preempt, nullptr, nullptr, quiet),
        0);
    stopper.join();
}

}  // namespace
}  // namespace enqx
