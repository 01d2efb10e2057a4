// The receiver under abuse: limits fall on the sender that abuses it, never on the installers
// around it. Idle and slow connections make room for installers, also for those behind the
// abuser's own address; replays count toward no limit; a forger with the secret uses up only its
// own peer's and devices' limits; a stuck store is answered with 503 while the receiver goes on;
// and a flood of refusals leaves a bounded log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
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
        if (!options.log)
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

    // The peer's oldest connections made room for its newer ones past its share; the rest are
    // closed at the idle deadline. None gets a word: they never asked anything.
    int refused = 0, closed = 0;
    for (int fd : idle) {
        const std::optional<std::string> reply = ReadUntilClosed(fd, 5000);
        refused += reply && ReplyStatus(*reply) == 503;
        closed += reply && reply->empty();
        ::close(fd);
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(closed, 70);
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
// same token was accepted as well. Replays are stored once and count once; the per-token limit
// counts each peer's new reports on their own.
TEST_F(StatsAbuse, AFloodUnderOneTokenIsStoredOnceAndCut) {
    StatsReceiverOptions options;
    options.reportsPerToken = 100;
    options.peerReportsPerSecond = 1000;
    Start(options);
    const uint32_t stamp = test::NowStamp();
    const std::string replayed = SignedRequest(EventBody("D", "Install"), stamp);
    std::vector<int> statuses;
    for (int i = 0; i < 60; ++i)
        statuses.push_back(ReplyStatus(SendRaw(receiver_->port(), replayed)));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 60);

    statuses.clear();
    for (int i = 0; i < 120; ++i) {
        const std::string body = EventBody("D" + std::to_string(i), "Play");
        statuses.push_back(ReplyStatus(SendRaw(receiver_->port(), SignedRequest(body, stamp))));
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.begin() + 99, 200), 99);
    EXPECT_EQ(std::count(statuses.begin() + 99, statuses.end(), 429), 21);
    // Another peer sending under the same token, and installers reporting in the next second,
    // are not touched by this peer's count.
    EXPECT_EQ(ReplyStatus(SendRaw(receiver_->port(), SignedRequest(EventBody("E", "Play"), stamp),
                                  "127.0.0.2")),
              200);
    EXPECT_EQ(
        ReplyStatus(SendRaw(receiver_->port(), SignedRequest(EventBody("D", "Play"), stamp + 1))),
        200);
    receiver_->Stop();

    EXPECT_EQ(StoredLines(*store_).size(), 1u + 99u + 2u);
    std::vector<RefusedCount> refused;
    std::string error;
    ASSERT_TRUE(store_->ReadRefused(0, refused, &error)) << error;
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].reason, "too many reports under one token");
    EXPECT_EQ(refused[0].count, 21u);
}

// Seen before: 1,008 replays of one captured report used up the token's limit, and a real
// installer reporting in the same second got 429. Replays are answered without being counted,
// so neither the token, the peer nor the captured report's own device pays for them.
TEST_F(StatsAbuse, ReplaysOfACapturedReportCountTowardNoLimit) {
    StatsReceiverOptions options;
    options.reportsPerToken = 5;
    options.peerReportsPerSecond = 5;
    options.deviceReportsPerMinute = 3;
    Start(options);
    const uint32_t stamp = test::NowStamp();
    const std::string captured = SignedRequest(EventBody("REAL", "Install"), stamp);
    EXPECT_EQ(ReplyStatus(SendRaw(receiver_->port(), captured)), 200);
    int accepted = 0;
    for (int i = 0; i < 200; ++i)
        accepted += ReplyStatus(SendRaw(receiver_->port(), captured, "127.0.0.2")) == 200;
    EXPECT_EQ(accepted, 200);
    // The installer whose report was captured, and others in the same second.
    for (const char* device : {"REAL", "REAL", "OTHER1", "OTHER2"}) {
        const std::string body = EventBody(device, device[0] == 'R' ? "Play" : "Install",
                                           {{"time", std::to_string(accepted++)}});
        EXPECT_EQ(ReplyStatus(SendRaw(receiver_->port(), SignedRequest(body, stamp))), 200)
            << device;
    }
    receiver_->Stop();
    EXPECT_EQ(StoredLines(*store_).size(), 5u);
}

// The JSON-lines export keeps every copy it is given, replays included, as before; they still
// count toward no limit.
TEST_F(StatsAbuse, TheJsonLinesExportKeepsEveryReplayWithoutCountingIt) {
    StatsReceiverOptions options;
    options.settings = test::StatsTestSettings();
    options.eventsPath = dir_ / "events.jsonl";
    options.reportsPerToken = 2;
    options.peerReportsPerSecond = 2;
    options.log = [](std::string_view) {};
    StatsReceiver receiver(options);
    std::string error;
    ASSERT_TRUE(receiver.Start(&error)) << error;
    const std::string captured = SignedRequest(EventBody("REAL", "Install"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), captured)), 200);
    receiver.Stop();
    std::ifstream lines(dir_ / "events.jsonl");
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    EXPECT_EQ(count, 10);
}

// Seen before: with the secret that ships in every installer, 40,000 forged events used up the
// token's limit and every real report afterwards got 429. A forger's new reports run into its
// own peer's rate and its devices' rates; installers elsewhere reporting in the same second do
// not.
TEST_F(StatsAbuse, AForgerWithTheSecretUsesUpOnlyItsOwnLimits) {
    StatsReceiverOptions options;
    options.peerReportsPerSecond = 20;
    options.deviceReportsPerMinute = 6;
    Start(options);
    const uint32_t stamp = test::NowStamp();
    struct Case {
        const char* name;
        const char* source;
        bool oneDevice;  // every forged report for the same device, else a new device each
        const char* reason;
    };
    for (const Case& flood :
         {Case{"many devices", "127.0.0.2", false, "too many new reports from one peer"},
          Case{"one device", "127.0.0.3", true, "too many reports from one device"}}) {
        std::map<int, int> statuses;
        for (int i = 0; i < 200; ++i) {
            const std::string device = flood.oneDevice ? "FORGED" : "F" + std::to_string(i);
            const std::string body = EventBody(device, "Install", {{"time", std::to_string(i)}});
            const std::string reply =
                SendRaw(receiver_->port(), SignedRequest(body, stamp), flood.source);
            ++statuses[ReplyStatus(reply)];
            if (ReplyStatus(reply) == 429) {
                EXPECT_NE(reply.find(flood.reason), std::string::npos) << flood.name;
            }
        }
        EXPECT_GT(statuses[429], 100) << flood.name;
        EXPECT_EQ(statuses[200] + statuses[429], 200) << flood.name;
        // Installers from another address, same second, same token.
        for (int i = 0; i < 10; ++i) {
            const std::string body =
                EventBody("REAL" + std::to_string(i), "Install", {{"channelid", flood.name}});
            EXPECT_EQ(ReplyStatus(SendRaw(receiver_->port(), SignedRequest(body, stamp))), 200)
                << flood.name;
        }
    }
}

// Seen before: one local peer holding 40 connections made every one of 59 real reports from the
// same address get 503. At its share, the peer's idlest connection makes room for the new one.
TEST_F(StatsAbuse, ConnectionsHeldByOnePeerGiveWayToInstallersOfTheSameAddress) {
    StatsReceiverOptions options;
    options.idleTimeoutMs = 5000;  // longer than the test: only making room closes them
    Start(options);
    std::vector<int> held;
    for (int i = 0; i < 40; ++i)
        held.push_back(IdleConnection("127.0.0.1", receiver_->port()));
    ASSERT_EQ(std::count(held.begin(), held.end(), -1), 0);
    int accepted = 0;
    for (int i = 0; i < 59; ++i) {
        const std::string body = EventBody("DEV" + std::to_string(i), "Install");
        accepted += ReplyStatus(SendRaw(receiver_->port(), SignedRequest(body))) == 200;
    }
    EXPECT_EQ(accepted, 59);
    for (int fd : held)
        ::close(fd);
}

// Seen before: 1,200 connections trickling a byte at a time from 40 loopback addresses made the
// receiver refuse 40 of 77 real reports. When the table is full, the slowest (oldest unfinished)
// request makes room; its sender hears nothing more.
TEST_F(StatsAbuse, TricklingConnectionsInAFullTableGiveWayToInstallers) {
    StatsReceiverOptions options;
    options.maxConnections = 16;
    options.idleTimeoutMs = 5000;
    Start(options);
    std::vector<int> trickling;
    for (int i = 0; i < 16; ++i) {
        const std::string source = "127.0.1." + std::to_string(1 + i % 8);
        trickling.push_back(IdleConnection(source.c_str(), receiver_->port()));
        ASSERT_GE(trickling.back(), 0);
        ASSERT_EQ(::send(trickling.back(), "P", 1, MSG_NOSIGNAL), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them read once
    int accepted = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string body = EventBody("DEV" + std::to_string(i), "Install");
        accepted += ReplyStatus(SendRaw(receiver_->port(), SignedRequest(body))) == 200;
    }
    EXPECT_EQ(accepted, 20);
    EXPECT_EQ(ReadUntilClosed(trickling[0], 1000), std::optional<std::string>(""));
    for (int fd : trickling)
        ::close(fd);
}

// A store whose transactions hang until released, as a stalled database server does.
class StuckStore final : public EventStore {
  public:
    explicit StuckStore(std::shared_ptr<EventStore> inner) : inner_(std::move(inner)) {}
    void Hold(bool held) {
        {
            std::lock_guard guard(lock_);
            held_ = held;
        }
        released_.notify_all();
    }
    bool Commit(const StoreBatch& batch, std::string* error) override {
        std::unique_lock guard(lock_);
        released_.wait(guard, [&] { return !held_; });
        return inner_->Commit(batch, error);
    }
    bool ReadEvents(int64_t since, const std::function<void(const EventView&)>& visit,
                    std::string* error) override {
        return inner_->ReadEvents(since, visit, error);
    }
    bool ReadRefused(int64_t since, std::vector<RefusedCount>& counts,
                     std::string* error) override {
        return inner_->ReadRefused(since, counts, error);
    }

  private:
    std::shared_ptr<EventStore> inner_;
    std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
};

// Seen before: a stalled database froze the receiver, no sender got an answer within 30 s.
// The store's time is bounded: its senders hear 503, everyone else is answered as usual, and
// once the store is back reports are stored again.
TEST_F(StatsAbuse, AStuckStoreIsAnsweredWith503WhileTheReceiverGoesOn) {
    std::string error;
    auto stuck = std::make_shared<StuckStore>(OpenSqliteStore(dir_ / "events.db", &error));
    StatsReceiverOptions options;
    options.settings = test::StatsTestSettings();
    options.store = stuck;
    options.storeTimeoutMs = 300;
    options.log = [](std::string_view) {};
    StatsReceiver receiver(options);
    ASSERT_TRUE(receiver.Start(&error)) << error;
    const uint32_t stamp = test::NowStamp();
    constexpr int kBoundMs = 10000;  // "answered at all", not a speed goal
    stuck->Hold(true);
    const std::string first = SendRaw(
        receiver.port(), SignedRequest(EventBody("D1", "Install"), stamp), nullptr, kBoundMs);
    EXPECT_EQ(ReplyStatus(first), 503);
    EXPECT_NE(first.find("the store did not answer in time"), std::string::npos);
    const std::string second = SendRaw(
        receiver.port(), SignedRequest(EventBody("D2", "Install"), stamp), nullptr, kBoundMs);
    EXPECT_EQ(ReplyStatus(second), 503);
    EXPECT_NE(second.find("the store is not answering"), std::string::npos);
    std::string forged = SignedRequest(EventBody("X", "Install"), stamp);
    forged.replace(forged.find("\"Sign\":\"") + 8, 1, "Z");
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), forged, nullptr, kBoundMs)), 403);

    stuck->Hold(false);
    int status = 0;
    for (int i = 0; i < 50 && status != 200; ++i) {
        // The hung batch finishes first; until then the store still counts as stuck.
        status = ReplyStatus(SendRaw(receiver.port(), SignedRequest(EventBody("D3", "Play"), stamp),
                                     nullptr, kBoundMs));
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
    receiver.Stop();
    std::string stored = EventBody("D3", "Play");
    stored.pop_back();  // kept without its line end
    EXPECT_EQ(StoredLines(*stuck).count(stored), 1u);
}

// Seen before: 138,674 refusal lines (12 MB) in the log from a few floods. Past the first lines
// of a period, refusals are only counted and summed up in one line.
TEST_F(StatsAbuse, AFloodOfRefusalsLeavesABoundedLog) {
    std::mutex lock;
    std::vector<std::string> lines;
    StatsReceiverOptions options;
    options.logLinesPerPeriod = 5;
    options.logPeriodMs = 60000;
    options.log = [&](std::string_view line) {
        std::lock_guard guard(lock);
        lines.emplace_back(line);
    };
    options.logAccepted = false;
    Start(options);
    std::string forged = SignedRequest(EventBody("X", "Install"));
    forged.replace(forged.find("\"Sign\":\"") + 8, 1, "Z");
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(ReplyStatus(SendRaw(receiver_->port(), forged)), 403);
    EXPECT_EQ(ReplyStatus(SendRaw(receiver_->port(), "GET / HTTP/1.1\r\n\r\n")), 405);
    receiver_->Stop();
    std::lock_guard guard(lock);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].starts_with("rejected #1 from 127.0.0.1:")) << lines[0];
    EXPECT_TRUE(lines[5].starts_with(
        "301 refusals (bad signature: 300, method not allowed: 1) in the last "))
        << lines[5];
}

}  // namespace
}  // namespace enqx
