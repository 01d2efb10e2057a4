#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "http/connect.h"
#include "http/socket_io.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::ScriptServer;
using test::ServerConnection;

const SilentNetLog quiet;

// More than a peer's receive window and a small send buffer hold together, so that sending it
// must wait for room again and again.
const std::string kLargeRequest(4 << 20, 'q');

// A connection made as the engine makes it, with `seconds` of socket time-out and a small send
// buffer.
int Connect(const ScriptServer& server, int seconds) {
    const StopFlag stop{0};
    int socket = kNoSocket;
    EXPECT_EQ(ConnWithTime(socket, seconds, 1, "127.0.0.1", server.port(), &stop, nullptr, quiet),
              0);
    const int small = 4096;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return socket;
}

TEST(SendAll, WaitsForRoomUntilEveryByteIsSent) {
    ScriptServer server([](ServerConnection& c) { c.ReadUntilClosed(std::chrono::seconds(60)); });
    int socket = Connect(server, 8);
    EXPECT_TRUE(SendAll(socket, kLargeRequest));
    CloseSocket(socket);
    ASSERT_TRUE(server.WaitUntilServed(1, std::chrono::seconds(60)));
    EXPECT_TRUE(server.Received()[0] == kLargeRequest);
}

// A peer that never reads: a set flag ends the send that waits for room (the socket's time-out
// of an hour could not), and so does the socket's own time-out when no flag is set.
TEST(SendAll, AFlagOrTheSocketTimeoutEndsASendToAPeerThatNeverReads) {
    ScriptServer server([](ServerConnection& c) { c.Stall(); });
    for (const bool byPreemption : {false, true}) {
        SCOPED_TRACE(byPreemption ? "pre-emption" : "stop");
        StopFlag stop{0};
        StopFlag preempt{0};
        int socket = Connect(server, 3600);
        std::thread stopper([&] {
            // Only orders the flag after the send has started; nothing is timed.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            (byPreemption ? preempt : stop).store(1);
        });
        EXPECT_FALSE(SendAll(socket, kLargeRequest, &stop, &preempt));
        stopper.join();
        CloseSocket(socket);
    }

    const StopFlag clear{0};
    int socket = Connect(server, 1);
    EXPECT_FALSE(SendAll(socket, kLargeRequest, &clear, &clear));
    CloseSocket(socket);
}

}  // namespace
}  // namespace enqx
