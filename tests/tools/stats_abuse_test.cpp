// The receiver under abuse: a peer holding many idle connections does not keep installers out,
// a report flooded under one token is stored once, and one token carries only so many reports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "sqlite_store.h"
#include "stats_fixture.h"
#include "stats_receiver.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::EventBody;
using test::ReplyStatus;
using test::SendRaw;
using test::SignedRequest;
using test::StoredLines;

// A connection from `source` (another loopback address than the installers') that sends
// nothing; -1 when it cannot be made.
int IdleConnection(const char* source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the connection receives until the server closes it, waiting at most `ms`; nothing when
// it stays open.
std::optional<std::string> ReadUntilClosed(int fd, int ms) {
    std::string received;
    char chunk[512];
    pollfd polled{fd, POLLIN, 0};
    while (::poll(&polled, 1, ms) == 1) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return received;
        received.append(chunk, static_cast<size_t>(n));
    }
    return std::nullopt;
}

// The process's resident memory in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

class StatsAbuse : public ::testing::Test {
  protected:
    void Start(StatsReceiverOptions options) {
        std::string error;
        store_ = OpenSqliteStore(dir_ / "events.db", &error);
        ASSERT_TRUE(store_) << error;
        options.settings = test::StatsTestSettings();
        options.store = store_;
        options.log = [](std::string_view) {};
        receiver_ = std::make_unique<StatsReceiver>(options);
        ASSERT_TRUE(receiver_->Start(&error)) << error;
    }

    test::TempDir dir_;
    std::shared_ptr<EventStore> store_;
    std::unique_ptr<StatsReceiver> receiver_;
};

// Seen before: one peer with 70 idle connections made the receiver refuse 39 of 40 reports.
TEST_F(StatsAbuse, IdleConnectionsOfOnePeerDoNotKeepInstallersOut) {
    StatsReceiverOptions options;
    options.idleTimeoutMs = 1500;
    Start(options);
    const long before = ResidentKiB();
    std::vector<int> idle;
    for (int i = 0; i < 70; ++i)
        idle.push_back(IdleConnection("127.0.0.2", receiver_->port()));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);

    // 40 installers report from 4 threads while the idle connections are held.
    std::atomic<int> accepted{0};
    std::vector<std::thread> installers;
    for (int t = 0; t < 4; ++t) {
        installers.emplace_back([&, t] {
            for (int i = t; i < 40; i += 4) {
                const std::string body = EventBody("DEV" + std::to_string(i), "Install");
                accepted += ReplyStatus(SendRaw(receiver_->port(), SignedRequest(body))) == 200;
            }
        });
    }
    for (std::thread& installer : installers)
        installer.join();
    EXPECT_EQ(accepted, 40);
    const long during = ResidentKiB();

    // The peer's connections past its share were answered 503 at once; the rest are closed
    // without a word at the idle deadline.
    int refused = 0, closed = 0;
    for (int fd : idle) {
        const std::optional<std::string> reply = ReadUntilClosed(fd, 5000);
        refused += reply && ReplyStatus(*reply) == 503;
        closed += reply && reply->empty();
        ::close(fd);
    }
    EXPECT_EQ(refused, 70 - static_cast<int>(options.maxConnectionsPerPeer));
    EXPECT_EQ(closed, static_cast<int>(options.maxConnectionsPerPeer));
    receiver_->Stop();
    EXPECT_EQ(StoredLines(*store_).size(), 40u);
    RecordProperty("resident_kib_growth_with_70_idle", std::to_string(during - before));
    std::cout << "resident memory grew by " << during - before
              << " KiB while 70 idle connections were held\n";
}

// Silent connections from many peers fill the table: the oldest of them makes room for an
// installer rather than the installer being turned away.
TEST_F(StatsAbuse, AFullTableMakesRoomByClosingTheOldestSilentConnection) {
    StatsReceiverOptions options;
    options.maxConnections = 4;
    options.idleTimeoutMs = 5000;  // longer than the test waits: only making room closes them
    Start(options);
    std::vector<int> idle;
    for (const char* peer : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        idle.push_back(IdleConnection(peer, receiver_->port()));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    EXPECT_EQ(ReplyStatus(SendRaw(receiver_->port(), SignedRequest(EventBody("D", "Install")))),
              200);
    EXPECT_EQ(ReadUntilClosed(idle[0], 1000), std::optional<std::string>(""));  // the oldest
    EXPECT_EQ(ReadUntilClosed(idle[3], 100), std::nullopt);                     // still open
    for (int fd : idle)
        ::close(fd);
    receiver_->Stop();
    EXPECT_EQ(StoredLines(*store_).size(), 1u);
}

// Seen before: one token wrote 178,416 identical events in 15 s, and a different body under the
// same token was accepted as well.
TEST_F(StatsAbuse, AFloodUnderOneTokenIsStoredOnceAndCut) {
    StatsReceiverOptions options;
    options.reportsPerToken = 100;
    Start(options);
    const uint32_t stamp = test::NowStamp();
    const std::string replayed = SignedRequest(EventBody("D", "Install"), stamp);
    std::vector<int> statuses;
    for (int i = 0; i < 60; ++i)
        statuses.push_back(ReplyStatus(SendRaw(receiver_->port(), replayed)));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 60);

    statuses.clear();
    for (int i = 0; i < 60; ++i) {
        const std::string body = EventBody("D" + std::to_string(i), "Play");
        statuses.push_back(ReplyStatus(SendRaw(receiver_->port(), SignedRequest(body, stamp))));
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.begin() + 40, 200), 40);
    EXPECT_EQ(std::count(statuses.begin() + 40, statuses.end(), 429), 20);
    // Installers reporting in the next second have a token of their own.
    EXPECT_EQ(
        ReplyStatus(SendRaw(receiver_->port(), SignedRequest(EventBody("D", "Play"), stamp + 1))),
        200);
    receiver_->Stop();

    EXPECT_EQ(StoredLines(*store_).size(), 1u + 40u + 1u);
    std::vector<RefusedCount> refused;
    std::string error;
    ASSERT_TRUE(store_->ReadRefused(0, refused, &error)) << error;
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].reason, "too many reports under one token");
    EXPECT_EQ(refused[0].count, 20u);
}

}  // namespace
}  // namespace enqx
