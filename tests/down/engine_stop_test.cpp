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
#include "down/exports.h"
#include "platform/event.h"
#include "platform/message_thread.h"
#include "support/debug_capture.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::Content;
using test::DebugCapture;
using test::FileReply;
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
    Engine engine_;
    Engine::Scope scope_{engine_};
    DebugCapture log_;
    test::ConsoleCapture console_;
    TempDir dir_;
};

// The segmented downloader's size request to a plain HTTP server that never replies: the socket's
// own time-out is 100 s per try, so only the stop can end the call within the test.
TEST_F(EngineStop, ASegmentedSizeRequestEndsOnTheStop) {
    ManualResetEvent stalled;
    ScriptServer server(SilentAfter(false, stalled));
    const std::string list = server.Url("/f/enqx.7z") + "\r\n";
    auto run = std::async(std::launch::async, [&] {
        return NN_Down_n1(list.c_str(), dir_.path().c_str(), nullptr, 3, 500);
    });
    stalled.Wait();
    EXPECT_EQ(New_Stop(), 1);
    EXPECT_EQ(run.get(), 0);
    EXPECT_TRUE(log_.Contains("size stopped\n"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "enqx.7z"));
}

// A TLS handshake that never completes: the libcurl size query ends on the stop flag, and says
// so, instead of running into its connection time-out.
TEST_F(EngineStop, ACurlSizeQueryEndsOnTheStopDuringTheHandshake) {
    ManualResetEvent stalled;
    ScriptServer plain(SilentAfter(true, stalled));  // no TLS: the client's hello is never answered
    const std::string url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/f/a.bin";
    StopFlag stop{0};
    auto query = std::async(std::launch::async, [&] { return GetCurlFileSize(url, true, &stop); });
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
            stopResult = NN_Stop(8);
        return 0;
    });
    const std::string list = server.Url("/f/a.bin") + "\r\n";
    EXPECT_EQ(NN_Down_nn(list.c_str(), dir_.path().c_str(), &receiver, 8, 500), kTaskStopped);
    receiver.Close();
    EXPECT_EQ(stopResult.load(), 1);
}

// Only https mirrors: the segmented downloader can fetch none of them. It says why, makes no
// file and returns 0.
TEST_F(EngineStop, SegmentedWithoutAUsableMirrorMakesNoFile) {
    ScriptServer server(test::FileHandler({{"/f/enqx.7z", FileReply(Content(1000))}}),
                        {.tls = true});
    const std::string list = server.Url("/f/enqx.7z") + "\r\n";
    EXPECT_EQ(NN_Down_n1(list.c_str(), dir_.path().c_str(), nullptr, 4, 500), 0);
    EXPECT_TRUE(log_.Contains("no usable mirror\n"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "enqx.7z"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "enqx.7z.dat"));
}

}  // namespace
}  // namespace enqx
