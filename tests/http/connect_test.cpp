/*
 * Checks the connection helpers ConnWithTime, ConnWithRetry and ResolveHost against loopback
 * peers. A ScriptServer accepts connections, the freed port of a destroyed ScriptServer refuses
 * them, and SilentListener leaves attempts unanswered. The tests check the socket mode and receive
 * time-out handed back, which arguments make a call refuse, how attempts are counted in the
 * recorded log, and that a stop or pre-emption flag set from another thread ends a pending
 * attempt.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http/connect.h"
#include "http/socket_io.h"
#include "support/net_log_recorder.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::ScriptServer;
using test::ServerConnection;

// A listener whose accept queue is full, so that a further connection attempt is never answered.
class SilentListener {
  public:
    // Binding port 0 lets the system pick a free port, which getsockname reads back into address.
    // The filler connection is never accepted, so it stays in the zero-length backlog.
    SilentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~SilentListener() {
        ::close(filler_);
        ::close(listener_);
    }
    int32_t port() const { return port_; }

  private:
    int listener_;
    int filler_;
    int32_t port_;
};

// Passed wherever a test does not check the log output.
const SilentNetLog quiet;

// A port on which nothing listens (connections are refused).
int32_t ClosedPort() {
    // The probe server is destroyed on return, so the port it held has no listener while no other
    // process takes it.
    ScriptServer probe([](ServerConnection&) {});
    return probe.port();
}

TEST(ConnWithTime, ConnectsAndHandsBackABlockingSocketWithTimeouts) {
    ScriptServer server([](ServerConnection& c) { c.ReadUntilClosed(); });
    const StopFlag stop{0};
    int socket = kNoSocket;
    // 8 is the receive time-out in seconds, checked below; 5 is the number of attempts.
    ASSERT_EQ(ConnWithTime(socket, 8, 5, "127.0.0.1", server.port(), &stop, nullptr, quiet), 0);
    EXPECT_EQ(::fcntl(socket, F_GETFL) & O_NONBLOCK, 0);
    timeval limit{};
    socklen_t length = sizeof limit;
    ::getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, &length);
    EXPECT_EQ(limit.tv_sec, 8);
    CloseSocket(socket);

    // Names are looked up.
    ASSERT_EQ(ConnWithTime(socket, 8, 5, "localhost", server.port(), &stop, nullptr, quiet), 0);
    CloseSocket(socket);
}

// An empty host, a null stop flag, a set stop flag and a set pre-emption flag each return -1 and
// leave socket unchanged.
TEST(ConnWithTime, RefusesWithoutHostFlagOrWhenAFlagIsAlreadySet) {
    ScriptServer server([](ServerConnection&) {});
    const StopFlag clear{0};
    const StopFlag set{1};
    int socket = kNoSocket;
    EXPECT_EQ(ConnWithTime(socket, 8, 5, "", server.port(), &clear, nullptr, quiet), -1);
    EXPECT_EQ(ConnWithTime(socket, 8, 5, "127.0.0.1", server.port(), nullptr, &clear, quiet), -1);
    EXPECT_EQ(ConnWithTime(socket, 8, 5, "127.0.0.1", server.port(), &set, nullptr, quiet), -1);
    EXPECT_EQ(ConnWithTime(socket, 8, 5, "127.0.0.1", server.port(), &clear, &set, quiet), -1);
    EXPECT_EQ(socket, kNoSocket);
    // Gives the server time to record any connection, so a count of zero shows that no refused
    // call reached the network.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(ConnWithTime, CountsFailedAttemptsAndGivesUp) {
    test::NetLogRecorder log;
    const StopFlag stop{0};
    int socket = kNoSocket;
    // Refused at once, and never answered until the time-out: both count as an attempt.
    EXPECT_EQ(ConnWithTime(socket, 8, 3, "127.0.0.1", ClosedPort(), &stop, nullptr, log), -1);
    SilentListener silent;
    // Here each of the two unanswered attempts is limited to 1 second.
    EXPECT_EQ(ConnWithTime(socket, 1, 2, "127.0.0.1", silent.port(), &stop, nullptr, log), -1);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"超时：0次\n", "超时：1次\n", "超时：2次\n", "超时退出!\n",
                                        "超时：0次\n", "超时：1次\n", "超时退出!\n"}));
}

TEST(ConnWithTime, AStopEndsAPendingAttempt) {
    SilentListener silent;
    StopFlag stop{0};
    StopFlag preempt{0};
    // The loop runs once per flag, showing that either flag ends the wait.
    for (StopFlag* flag : {&stop, &preempt}) {
        test::NetLogRecorder log;
        std::thread stopper([flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            flag->store(1);
        });
        int socket = kNoSocket;
        // One attempt of an hour: only the flag can end it within the test's time, and no
        // attempt is counted as timed out.
        EXPECT_EQ(ConnWithTime(socket, 3600, 1, "127.0.0.1", silent.port(), &stop, &preempt, log),
                  -1);
        stopper.join();
        // stop and preempt are shared across passes, so the flag is cleared before the next one.
        flag->store(0);
        // An attempt ended by a flag logs nothing, unlike the refused and timed-out attempts
        // above.
        EXPECT_EQ(log.messages(), std::vector<std::string>{});
    }
}

TEST(ConnWithRetry, ConnectsRefusesAndStops) {
    ScriptServer server([](ServerConnection& c) { c.ReadUntilClosed(); });
    int socket = kNoSocket;
    // Unlike ConnWithTime, a null stop flag is accepted here.
    ASSERT_EQ(ConnWithRetry(socket, "localhost", server.port(), nullptr), 0);
    EXPECT_EQ(::fcntl(socket, F_GETFL) & O_NONBLOCK, 0);
    CloseSocket(socket);

    EXPECT_EQ(ConnWithRetry(socket, "127.0.0.1", ClosedPort(), nullptr), -1);
    const StopFlag set{1};
    // A set stop flag returns -1 before any connection, and socket stays kNoSocket.
    EXPECT_EQ(ConnWithRetry(socket, "127.0.0.1", server.port(), &set), -1);
    EXPECT_EQ(socket, kNoSocket);
}

// Only names of the local hosts file are looked up: tests send no query to a name server.
TEST(ResolveHost, AnswersFromTheLookup) {
    const auto local = ResolveHost("localhost");
    ASSERT_TRUE(local);
    EXPECT_EQ(ntohl(local->s_addr), INADDR_LOOPBACK);
}

}  // namespace
}  // namespace enqx
