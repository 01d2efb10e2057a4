// Stops that must end a task whatever the peer does, from any thread, and mirrors this
// downloader cannot use.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "curl_test_support.h"
#include "down/curl_requests.h"
#include "down/down_base.h"
#include "down/exports.h"
#include "platform/event.h"
#include "platform/message_thread.h"
#include "support/script_server.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::Content;
using test::FileReply;
using test::LogCapture;
using test::ScriptServer;
using test::ServerConnection;
using test::TempDir;

// A server that takes each request (or, for `handshake`, only the connection) and then says
// nothing for an hour, far beyond any test's time; `reached` is set once it stalls.
ScriptServer::Handler SilentAfter(bool handshake, ManualResetEvent& reached) {
    return [handshake, &reached](ServerConnection& c) {
        if (!handshake)
            c.ReadRequest();
        reached.Set();
        c.Stall();
    };
}

class EngineStop : public ::testing::Test {
  protected:
    LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_)};
    TempDir dir_;
};

// The segmented downloader's size request to a plain HTTP server that never replies: the socket's
// own time-out is 100 s per try, so only the stop can end the call within the test.
TEST_F(EngineStop, ASegmentedSizeRequestEndsOnTheStop) {
    ManualResetEvent stalled;
    ScriptServer server(SilentAfter(false, stalled));
    const std::string list = server.Url("/f/enqx.7z") + "\r\n";
    auto run = std::async(std::launch::async, [&] {
        return engine_.DownN1(list.c_str(), dir_.path().c_str(), nullptr, 3, 500);
    });
    stalled.Wait();
    EXPECT_EQ(engine_.StopAll(), 1);
    EXPECT_EQ(run.get(), 0);
    EXPECT_TRUE(log_.Contains("size stopped\n"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "enqx.7z"));
}

// Two engines in one process share nothing: each task writes to its own engine's log and console,
// and a stop of every task on one engine leaves the other engine's task running.
TEST(TwoEngines, EachKeepsItsOwnTasksHooksAndStops) {
    LogCapture logA, logB;
    test::ConsoleCapture consoleA, consoleB;
    Engine a(test::Recording(logA, consoleA));
    Engine b(test::Recording(logB, consoleB));
    TempDir outA, outB;

    ManualResetEvent stalledA;
    ScriptServer silent(SilentAfter(false, stalledA));
    const std::string listA = silent.Url("/f/enqx.7z") + "\r\n";
    auto runA = std::async(std::launch::async, [&] {
        return a.DownN1(listA.c_str(), outA.path().c_str(), nullptr, 5, 500);
    });

    const std::string body = Content(100000, 41);
    FileReply reply(body);
    reply.stallAfter = 30000;
    ScriptServer tls(test::FileHandler({{"/f.bin", reply}}), {.tls = true});
    ManualResetEvent stalledB;
    test::ProgressRecorder window;
    window.onProgress = [&](const DownJob& job) {
        if (job.current == 30000)
            stalledB.Set();
    };
    const std::string listB = tls.Url("/f.bin") + "\r\n";
    auto runB = std::async(std::launch::async, [&] {
        return b.DownNN(listB.c_str(), outB.path().c_str(), &window, 5, 500);
    });

    stalledA.Wait();
    stalledB.Wait();
    EXPECT_EQ(a.StopAll(), 1);
    EXPECT_EQ(runA.get(), 0);
    {
        std::lock_guard guard(b.registryLock);
        ASSERT_EQ(b.taskRegistry.size(), 1u);
        EXPECT_EQ(b.taskRegistry.front()->stopFlag.load(), 0);
    }
    EXPECT_EQ(b.Stop(5), 1);
    EXPECT_EQ(runB.get(), kTaskStopped);
    EXPECT_EQ(test::ReadFile(outB / "f.bin.rj!"), body.substr(0, 30000));

    EXPECT_TRUE(logA.Contains("size stopped\n"));
    EXPECT_FALSE(logA.Contains("NN_nn in --> id: 5"));
    EXPECT_TRUE(logB.Contains("NN_nn in --> id: 5"));
    EXPECT_FALSE(logB.Contains("size stopped\n"));
    EXPECT_EQ(consoleA.out() + consoleA.err(), "");
    EXPECT_NE(consoleB.out().find(outB / "f.bin.rj!, 30000, 30\n"), std::string::npos)
        << consoleB.out();
}

// A TLS handshake that never completes: the libcurl size query ends on the stop flag, and says
// so, instead of running into its connection time-out.
TEST_F(EngineStop, ACurlSizeQueryEndsOnTheStopDuringTheHandshake) {
    ManualResetEvent stalled;
    ScriptServer plain(SilentAfter(true, stalled));  // no TLS: the client's hello is never answered
    const std::string url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/f/a.bin";
    StopFlag stop{0};
    auto query =
        std::async(std::launch::async, [&] { return GetCurlFileSize(engine_, url, true, &stop); });
    stalled.Wait();
    stop = 1;
    EXPECT_EQ(query.get(), -1.0);
    EXPECT_NE(console_.err().find(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)), std::string::npos)
        << console_.err();
}

// NN_Stop called inside the progress handler of a receiver with a message loop of its own, while
// the job thread that sent the message waits for it: the stop returns and the task ends.
TEST_F(EngineStop, NNStopFromTheReceiversOwnThreadEndsTheTask) {
    FileReply reply(Content(4 << 20));
    reply.stallAfter = 64 << 10;
    ScriptServer server(test::FileHandler({{"/f/a.bin", reply}}), {.tls = true});
    std::atomic<bool> asked{false};
    std::atomic<int32_t> stopResult{-1};
    MessageThread receiver([&](uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
        if (message == WM_DOWN_PROGRESS && lParam == 999 && !asked.exchange(true))
            stopResult = engine_.Stop(8);
        return 0;
    });
    const std::string list = server.Url("/f/a.bin") + "\r\n";
    EXPECT_EQ(engine_.DownNN(list.c_str(), dir_.path().c_str(), &receiver, 8, 500), kTaskStopped);
    receiver.Close();
    EXPECT_EQ(stopResult.load(), 1);
}

// Only https mirrors: the segmented downloader can fetch none of them. It says why, makes no
// file and returns 0.
TEST_F(EngineStop, SegmentedWithoutAUsableMirrorMakesNoFile) {
    ScriptServer server(test::FileHandler({{"/f/enqx.7z", FileReply(Content(1000))}}),
                        {.tls = true});
    const std::string list = server.Url("/f/enqx.7z") + "\r\n";
    EXPECT_EQ(engine_.DownN1(list.c_str(), dir_.path().c_str(), nullptr, 4, 500), 0);
    EXPECT_TRUE(log_.Contains("no usable mirror\n"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "enqx.7z"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "enqx.7z.dat"));
}

}  // namespace
}  // namespace enqx
