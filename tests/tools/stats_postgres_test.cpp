// Two receivers on one PostgreSQL database, as behind a load balancer: every report is stored
// once, whichever receiver or receivers it reached, and refusals of both are counted together.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "postgres_store.h"
#include "raw_client.h"
#include "report_numbers.h"
#include "stats_fixture.h"
#include "stats_receiver.h"
#include "strict_json.h"
#include "support/postgres_server.h"

namespace enqx {
namespace {

using test::EventBody;
using test::ReplyStatus;
using test::SendRaw;
using test::SignedRequest;

std::string QueryValue(const std::string& url, const char* sql) {
    PGconn* db = PQconnectdb(url.c_str());
    PGresult* result = PQexec(db, sql);
    std::string value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                            ? PQgetvalue(result, 0, 0)
                            : std::string("error: ") + PQerrorMessage(db);
    PQclear(result);
    PQfinish(db);
    return value;
}

TEST(StatsPostgres, TwoReceiversStoreEachReportOnce) {
    test::PostgresServer server;
    if (server.missing())
        GTEST_SKIP() << server.problem();
    ASSERT_TRUE(server.ready()) << server.problem();

    std::vector<std::unique_ptr<StatsReceiver>> receivers;
    for (int i = 0; i < 2; ++i) {
        // Both start together: the schema is made once, under the lock.
        StatsReceiverOptions options;
        options.settings = test::StatsTestSettings();
        std::string error;
        options.store = OpenPostgresStore(server.url(), &error);
        ASSERT_TRUE(options.store) << error;
        options.log = [](std::string_view) {};
        receivers.push_back(std::make_unique<StatsReceiver>(options));
        ASSERT_TRUE(receivers.back()->Start(&error)) << error;
    }

    // 40 devices send their reports from 4 threads; each report goes to one receiver, and every
    // third one also to the other (a retry through the balancer).
    constexpr int kDevices = 40;
    const uint32_t stamp = test::NowStamp();
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int d = t; d < kDevices; d += 4) {
                const std::string device = "DEV" + std::to_string(d);
                for (const char* event : {"LaunchDler", "Install", "Play"}) {
                    const std::string request = SignedRequest(
                        EventBody(device, event, {{"channelid", "c1"}, {"version", "1.0"}}), stamp);
                    EXPECT_EQ(ReplyStatus(SendRaw(receivers[d % 2]->port(), request)), 200);
                    if (d % 3 == 0) {
                        EXPECT_EQ(ReplyStatus(SendRaw(receivers[1 - d % 2]->port(), request)), 200);
                    }
                }
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    for (auto& receiver : receivers) {
        const std::string bad = SignedRequest(EventBody("X", "Install"), stamp);
        std::string forged = bad;
        forged.replace(forged.find("\"Sign\":\"") + 8, 1, "Z");
        EXPECT_EQ(ReplyStatus(SendRaw(receiver->port(), forged)), 403);
        receiver->Stop();
    }

    EXPECT_EQ(QueryValue(server.url(), "SELECT count(*) FROM events"),
              std::to_string(kDevices * 3));
    EXPECT_EQ(QueryValue(server.url(), "SELECT count(DISTINCT identity) FROM events"),
              std::to_string(kDevices * 3));
    // This month's partition holds them, not the default one.
    EXPECT_EQ(QueryValue(server.url(), "SELECT count(*) FROM events_default"), "0");

    std::string error;
    auto store = OpenPostgresStore(server.url(), &error);
    ASSERT_TRUE(store) << error;
    ReportNumbers numbers;
    ASSERT_TRUE(ComputeReport(*store, {}, numbers, &error)) << error;
    EXPECT_EQ(numbers.devices, static_cast<uint64_t>(kDevices));
    ASSERT_EQ(numbers.funnel.size(), 1u);
    EXPECT_EQ(numbers.funnel[0].devices[0], static_cast<uint64_t>(kDevices));
    EXPECT_EQ(numbers.funnel[0].devices[4], static_cast<uint64_t>(kDevices));
    EXPECT_EQ(numbers.refused["bad signature"], 2u);

    // The receiver's clock reads back as stored, apart from the device's (the installation time
    // is measured on it).
    const EventRow late =
        MakeEventRow(*ParseStrictJson(EventBody("LATE", "Install")), 1700000000, 1700000085);
    ASSERT_TRUE(store->Commit({{late}, {}}, &error)) << error;
    int64_t reported = 0, received = 0;
    ASSERT_TRUE(store->ReadEvents(
        1700000000,
        [&](const EventView& e) {
            if (e.device == "LATE") {
                reported = e.reportedAt;
                received = e.receivedAt;
            }
        },
        &error))
        << error;
    EXPECT_EQ(reported, 1700000000);
    EXPECT_EQ(received, 1700000085);
}

// The database going away costs no accepted report: its senders hear 503, and once the server
// is back the receiver reconnects and the same reports are stored, each once.
TEST(StatsPostgres, ADatabaseThatGoesAwayIsAnsweredWith503UntilItReturns) {
    test::PostgresServer server;
    if (server.missing())
        GTEST_SKIP() << server.problem();
    ASSERT_TRUE(server.ready()) << server.problem();
    StatsReceiverOptions options;
    options.settings = test::StatsTestSettings();
    std::string error;
    options.store = OpenPostgresStore(server.url(), &error);
    ASSERT_TRUE(options.store) << error;
    options.log = [](std::string_view) {};
    StatsReceiver receiver(options);
    ASSERT_TRUE(receiver.Start(&error)) << error;

    const uint32_t stamp = test::NowStamp();
    const std::string first = SignedRequest(EventBody("D1", "Install"), stamp);
    const std::string second = SignedRequest(EventBody("D1", "Play"), stamp);
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), first)), 200);
    ASSERT_TRUE(server.Stop());
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), second)), 503);
    ASSERT_TRUE(server.Restart()) << server.problem();
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), second)), 200);
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), first)), 200);
    receiver.Stop();

    EXPECT_EQ(QueryValue(server.url(), "SELECT count(*) FROM events"), "2");
    EXPECT_EQ(
        QueryValue(server.url(),
                   "SELECT count FROM refused WHERE reason = 'the event could not be stored'"),
        "1");
}

// Seen before: a stalled server (its backend stopped) froze the receiver, no sender got an
// answer within 30 s. The receiver's senders hear 503 within the store's time, everyone else is
// answered as usual, and the store leaves the stalled session behind for a new one.
TEST(StatsPostgres, AStalledBackendIsAnsweredWith503AndLeftBehind) {
    test::PostgresServer server;
    if (server.missing())
        GTEST_SKIP() << server.problem();
    ASSERT_TRUE(server.ready()) << server.problem();
    PostgresTimeouts timeouts;
    timeouts.statementMs = 1000;
    timeouts.lockMs = 500;
    timeouts.answerMs = 1500;
    StatsReceiverOptions options;
    options.settings = test::StatsTestSettings();
    std::string error;
    options.store = OpenPostgresStore(server.url(), &error, timeouts);
    ASSERT_TRUE(options.store) << error;
    options.storeTimeoutMs = 500;
    options.log = [](std::string_view) {};
    StatsReceiver receiver(options);
    ASSERT_TRUE(receiver.Start(&error)) << error;
    const uint32_t stamp = test::NowStamp();
    constexpr int kBoundMs = 10000;  // "answered at all", not a speed goal
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), SignedRequest(EventBody("D1", "Install"), stamp),
                                  nullptr, kBoundMs)),
              200);

    const std::string backend = QueryValue(
        server.url(),
        "SELECT pid FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <>"
        " pg_backend_pid()");
    const pid_t pid = static_cast<pid_t>(std::atoi(backend.c_str()));
    ASSERT_GT(pid, 0) << backend;
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), SignedRequest(EventBody("D2", "Install"), stamp),
                                  nullptr, kBoundMs)),
              503);
    std::string forged = SignedRequest(EventBody("X", "Install"), stamp);
    forged.replace(forged.find("\"Sign\":\"") + 8, 1, "Z");
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), forged, nullptr, kBoundMs)), 403);

    // Once the client has given the stalled session up, a new one stores the reports.
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = ReplyStatus(SendRaw(receiver.port(), SignedRequest(EventBody("D3", "Play"), stamp),
                                     nullptr, kBoundMs));
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(status, 200);
    ::kill(pid, SIGCONT);
    receiver.Stop();
    EXPECT_EQ(QueryValue(server.url(), "SELECT count(*) FROM events WHERE device = 'D3'"), "1");
}

}  // namespace
}  // namespace enqx
