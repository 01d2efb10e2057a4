// The libcurl downloader against a scripted TLS server: the exact requests, resume across a
// broken connection, and servers that ignore ranges, announce other lengths, stall or refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "curl_test_support.h"
#include "down/curl_requests.h"
#include "down/exports.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::Content;
using test::FileReply;
using test::ReadFile;
using test::RequestHeader;
using test::RequestMethod;
using test::RequestTarget;
using test::ScriptServer;
using test::ServeFile;
using test::ServerConnection;
using test::TempDir;
using test::WriteFile;

// Every scripted server below is started with TLS.
const ScriptServer::Options kTls{.tls = true};

// Members are built in declaration order, so log_ and console_ exist before engine_ is built from
// them.
class CurlFault : public ::testing::Test {
  protected:
    int32_t Fetch(const std::string& url, const TempDir& out, int32_t id = 5) {
        return engine_.DownNN((url + "\r\n").c_str(), out.path().c_str(), nullptr, id, 500);
    }
    // The GET requests the server received, in order.
    static std::vector<std::string> Gets(const ScriptServer& server) {
        std::vector<std::string> gets;
        for (const std::string& bytes : server.Received()) {
            if (RequestMethod(bytes) == "GET")
                gets.push_back(bytes);
        }
        return gets;
    }

    test::LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_)};
    TempDir out_;
};

// The partial file holds the first 1000 bytes, so the single GET asks for "bytes=1000-" and the
// result is the whole body.
TEST_F(CurlFault, AsksForTheRestFromTheEndOfThePartialFile) {
    const std::string body = Content(5000, 31);
    ScriptServer server(test::FileHandler({{"/r/f.bin", FileReply(body)}}), kTls);
    WriteFile(out_ / "f.bin.rj!", body.substr(0, 1000));
    ASSERT_EQ(Fetch(server.Url("/r/f.bin"), out_), 1);
    EXPECT_EQ(ReadFile(out_ / "f.bin"), body);
    const auto gets = Gets(server);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(RequestHeader(gets[0], "Range"), "bytes=1000-");
}

// Each reply is cut after 100000 body bytes, so 300000 bytes take three GETs. The first has no
// Range; the next two start at 100000 and 200000, the partial file's end each time.
TEST_F(CurlFault, BrokenConnectionIsResumedByTheNextWorker) {
    const std::string body = Content(300000, 32);
    FileReply reply(body);
    reply.closeAfter = 100000;  // every reply breaks off after 100000 body bytes
    ScriptServer server(test::FileHandler({{"/f.bin", reply}}), kTls);
    ASSERT_EQ(Fetch(server.Url("/f.bin"), out_), 1);
    EXPECT_EQ(ReadFile(out_ / "f.bin"), body);
    const auto gets = Gets(server);
    ASSERT_EQ(gets.size(), 3u);
    // An absent Range header tests false.
    EXPECT_FALSE(RequestHeader(gets[0], "Range"));
    EXPECT_EQ(RequestHeader(gets[1], "Range"), "bytes=100000-");
    EXPECT_EQ(RequestHeader(gets[2], "Range"), "bytes=200000-");
}

// The ranged request is answered with all 40000 bytes. The result must be exactly the body, not
// the kept 1000 bytes followed by the whole file.
TEST_F(CurlFault, ServerIgnoringTheRangeNeverDoublesTheFile) {
    const std::string body = Content(40000, 33);
    FileReply reply(body);
    reply.ignoreRange = true;
    ScriptServer server(test::FileHandler({{"/f.bin", reply}}), kTls);
    WriteFile(out_ / "f.bin.rj!", body.substr(0, 1000));
    ASSERT_EQ(Fetch(server.Url("/f.bin"), out_), 1);
    EXPECT_EQ(ReadFile(out_ / "f.bin"), body);
}

// CurlGetRange asks for count bytes at offset as an inclusive range, so 1000 and 32 give
// "bytes=1000-1031". It returns 1 and fills bytes only for exactly those bytes. The cases
// returning -1 must leave bytes as it was.
TEST_F(CurlFault, ARangeIsTakenOnlyAsTheBytesAskedFor) {
    const std::string body = Content(50000, 35);
    FileReply honours(body);
    FileReply ignores(body);
    ignores.ignoreRange = true;
    ScriptServer server(test::FileHandler({{"/r.bin", honours}, {"/i.bin", ignores}}), kTls);
    std::string bytes = "untouched";
    ASSERT_EQ(CurlGetRange(engine_, server.Url("/r.bin"), 1000, 32, bytes), 1);
    EXPECT_EQ(bytes, body.substr(1000, 32));
    EXPECT_EQ(RequestHeader(Gets(server).back(), "Range"), "bytes=1000-1031");
    // The whole file instead of the range, a range past the end, a size beyond the limit.
    bytes = "untouched";
    EXPECT_EQ(CurlGetRange(engine_, server.Url("/i.bin"), 1000, 32, bytes), -1);
    // The range starts 10 bytes before the 50000-byte end, so only 10 of the 32 bytes exist.
    EXPECT_EQ(CurlGetRange(engine_, server.Url("/r.bin"), 49990, 32, bytes), -1);
    EXPECT_EQ(CurlGetRange(engine_, server.Url("/r.bin"), 0, kMaxCurlRangeBytes + 1, bytes), -1);
    EXPECT_EQ(bytes, "untouched");
}

// The whole body is already in the partial file, so the range from 3000 lies past the end. The
// reply is taken as completion, and the partial file is renamed.
TEST_F(CurlFault, CompletePartialFileIsFinishedWhenTheServerHasNothingMore) {
    const std::string body = Content(3000, 34);
    ScriptServer server(test::FileHandler({{"/f.bin", FileReply(body)}}), kTls);
    WriteFile(out_ / "f.bin.rj!", body);
    ASSERT_EQ(Fetch(server.Url("/f.bin"), out_), 1);  // the server answers the range with 416
    EXPECT_EQ(ReadFile(out_ / "f.bin"), body);
}

TEST_F(CurlFault, StallIsTurnedIntoARestartByTheLowSpeedLimit) {
    const std::string body = Content(100000, 35);
    std::atomic<int> gets{0};
    ScriptServer server(
        [&](ServerConnection& c) {
            for (std::string request; !(request = c.ReadRequest()).empty();) {
                FileReply reply(body);
                // The counter is shared across connections, so only the very first GET of the run
                // stalls after 20000 bytes.
                if (RequestMethod(request) == "GET" && gets++ == 0)
                    reply.stallAfter = 20000;
                if (!ServeFile(c, request, reply))
                    return;
            }
        },
        kTls);
    ASSERT_EQ(Fetch(server.Url("/f.bin"), out_), 1);
    EXPECT_EQ(ReadFile(out_ / "f.bin"), body);
    // The second GET follows the stalled one and must resume at 20000, the bytes received before
    // the stall.
    EXPECT_EQ(RequestHeader(Gets(server)[1], "Range"), "bytes=20000-");
}

TEST_F(CurlFault, StopDuringAStallEndsTheTaskAndKeepsThePartialFile) {
    const std::string body = Content(100000, 36);
    FileReply reply(body);
    reply.stallAfter = 30000;
    ScriptServer server(test::FileHandler({{"/f.bin", reply}}), kTls);
    // The stop comes with the last bytes before the stall; the transfer then waits for more.
    test::ProgressRecorder window;
    // The stop arrives with the last bytes before the stall, so the task can end only if the stop
    // reaches a transfer that is waiting for data.
    window.onProgress = [this](const DownJob& job) {
        if (job.current == 30000)
            engine_.StopAll();
    };
    EXPECT_EQ(engine_.DownNN((server.Url("/f.bin") + "\r\n").c_str(), out_.path().c_str(), &window,
                             6, 500),
              kTaskStopped);
    EXPECT_EQ(ReadFile(out_ / "f.bin.rj!"), body.substr(0, 30000));
    EXPECT_FALSE(std::filesystem::exists(out_ / "f.bin"));
}

// A file may not grow past the size its owner allows (the check list's size), whatever the
// server announces: a lying server fails the task at once, with nothing of its body stored.
TEST_F(CurlFault, AnnouncedSizeBeyondTheLimitFailsWithoutWritingAndWithoutRetrying) {
    const std::string small = Content(2000, 38);
    const std::string huge = Content(400000, 39);
    ScriptServer server(
        test::FileHandler({{"/a.bin", FileReply(huge)}, {"/b.bin", FileReply(small)}}), kTls);
    EngineHooks hooks = test::Recording(log_, console_);
    // The limit is looked up by file name: a.bin may reach 1000 bytes and any other name 5000.
    // a.bin announces 400000, far over its limit.
    hooks.sizeLimit = [](const std::string& name) -> std::optional<int64_t> {
        return name == "a.bin" ? 1000 : 5000;
    };
    Engine bounded(hooks);
    const std::string urls = server.Url("/a.bin") + "\r\n" + server.Url("/b.bin") + "\r\n";
    EXPECT_EQ(bounded.DownNN(urls.c_str(), out_.path().c_str(), nullptr, 7, 500), 0);
    EXPECT_FALSE(std::filesystem::exists(out_ / "a.bin"));
    // The partial file is created but stays empty, since no GET for a.bin was sent.
    EXPECT_EQ(std::filesystem::file_size(out_ / "a.bin.rj!"), 0u);
    for (const std::string& get : Gets(server))
        EXPECT_NE(RequestTarget(get), "/a.bin");  // no body of the lying file was asked for
    size_t heads = 0;
    for (const std::string& bytes : server.Received())
        heads += RequestMethod(bytes) == "HEAD" && RequestTarget(bytes) == "/a.bin";
    EXPECT_LE(heads, 2u);  // the task gave the server up instead of asking again and again

    // Within its limit the same engine fetches a file as usual.
    TempDir again;
    // The same bounded engine accepts b.bin, whose 2000 bytes are within 5000.
    EXPECT_EQ(bounded.DownNN((server.Url("/b.bin") + "\r\n").c_str(), again.path().c_str(), nullptr,
                             8, 500),
              1);
    EXPECT_EQ(ReadFile(again / "b.bin"), small);
}

// A server whose HEAD reply and GET reply disagree.
ScriptServer::Handler HeadAndGet(std::string head, std::function<std::string()> get) {
    // The head reply is sent for each HEAD. get() is called anew for every other request, and the
    // loop ends when no request arrives or a send fails.
    return [head, get](ServerConnection& c) {
        for (std::string request; !(request = c.ReadRequest()).empty();) {
            if (!c.Send(RequestMethod(request) == "HEAD" ? head : get()))
                return;
        }
    };
}

// handler scripts the case's server, and check inspects the case's folder after the run.
struct FaultCase {
    const char* name;
    ScriptServer::Handler handler;
    std::function<void(const TempDir& out)> check;
};

TEST_F(CurlFault, RepliesThatNeverGiveTheAnnouncedFileEndWithZero) {
    const std::string body = Content(1000, 37);
    const auto noFile = [](const TempDir& out) {
        EXPECT_FALSE(std::filesystem::exists(out / "f.bin"));
    };
    // In each case the server never delivers the announced file, so every run must return 0 and
    // leave no f.bin.
    const FaultCase cases[] = {
        {"no length announced",
         HeadAndGet("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                    [&] { return test::StatusReply(200, {}, body); }),
         noFile},
        {"server error",
         test::FileHandler({{"/f.bin",
                             [] {
                                 FileReply r;
                                 r.status = 500;
                                 return r;
                             }()}}),
         noFile},
        {"redirect",
         HeadAndGet(test::StatusReply(302, "Location: /g.bin\r\n"),
                    [&] { return test::StatusReply(302, "Location: /g.bin\r\n"); }),
         noFile},
        {"body longer than announced",
         HeadAndGet(test::StatusReply(200, "Content-Length: 1000\r\n"),
                    [&] { return test::StatusReply(200, {}, body + "more"); }),
         [&](const TempDir& out) {
             noFile(out);
             // Never left at the announced size, where it would pass for complete.
             EXPECT_NE(std::filesystem::file_size(out / "f.bin.rj!"), 1000u);
         }},
        {"body shorter than announced",
         HeadAndGet(test::StatusReply(200, "Content-Length: 1000\r\n"),
                    [&] { return test::StatusReply(200, {}, body.substr(0, 800)); }),
         [&](const TempDir& out) {
             noFile(out);
             EXPECT_EQ(ReadFile(out / "f.bin.rj!"), body.substr(0, 800));
         }},
        {"error page for the file",
         HeadAndGet(test::StatusReply(200, "Content-Length: 9\r\n"),
                    [] { return test::StatusReply(404, {}, "not found"); }),
         [&](const TempDir& out) {
             // The 404 page "not found" is 9 bytes, the length the HEAD announced, so a length
             // match alone would pass it. The partial file must stay empty.
             noFile(out);
             EXPECT_EQ(std::filesystem::file_size(out / "f.bin.rj!"), 0u);
         }},
    };
    // Servers and folders are all made before any thread starts, so the vectors do not grow while
    // threads read them.
    std::vector<std::unique_ptr<ScriptServer>> servers;
    std::vector<std::unique_ptr<TempDir>> outs;
    std::vector<std::thread> runs;
    std::vector<int32_t> results(std::size(cases), 99);
    for (size_t i = 0; i < std::size(cases); ++i) {
        servers.push_back(std::make_unique<ScriptServer>(cases[i].handler, kTls));
        outs.push_back(std::make_unique<TempDir>());
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        runs.emplace_back([&, i] {
            // Each case runs as its own task with the id 20 + i against its own server, so the
            // slow failures overlap.
            results[i] = Fetch(servers[i]->Url("/f.bin"), *outs[i], static_cast<int32_t>(20 + i));
        });
    }
    for (auto& run : runs)
        run.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i], 0);
        cases[i].check(*outs[i]);
    }
}

}  // namespace
}  // namespace enqx
