// The SQLite store: its schema from an empty file and from the first schema, a report stored
// once however often it arrives, and a full disk that costs no accepted event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "event_row.h"
#include "raw_client.h"
#include "sqlite_store.h"
#include "stats_fixture.h"
#include "stats_receiver.h"
#include "strict_json.h"
#include "support/disk_fault.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::EventBody;
using test::ReplyStatus;
using test::SendRaw;
using test::SignedRequest;
using test::StoredLines;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

EventRow Row(std::string_view device, std::string_view event, uint32_t stamp,
             const std::map<std::string, std::string>& figures = {}) {
    return MakeEventRow(*ParseStrictJson(EventBody(device, event, figures)), stamp,
                        static_cast<int64_t>(stamp) + 2);
}

// Runs SQL on a file apart from the store; the first error's text, or empty.
std::string Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    std::string error = rc == SQLITE_OK ? "" : (message ? message : "error");
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
}

std::string SqlValue(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

TEST(SqliteStore, MakesTheSchemaInAnEmptyFileAndKeepsAReportOnce) {
    TempDir dir;
    std::string error;
    auto store = OpenSqliteStore(dir / "events.db", &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(SqlValue(dir / "events.db", "PRAGMA user_version"),
              std::to_string(kSqliteSchemaVersion));
    EXPECT_EQ(SqlValue(dir / "events.db", "PRAGMA journal_mode"), "wal");

    const EventRow install = Row("D1", "Install", 1700000000, {{"version", "1.0"}});
    // The same report again (a replay, or a retry after a lost answer) and a second report
    // with the same body one second later, which is another report.
    const EventRow later = Row("D1", "Install", 1700000001, {{"version", "1.0"}});
    ASSERT_TRUE(store->Commit({{install, install}, {{1699920000, "bad signature", 2}}}, &error))
        << error;
    ASSERT_TRUE(store->Commit({{install, later}, {{1699920000, "bad signature", 3}}}, &error))
        << error;
    EXPECT_EQ(StoredLines(*store).size(), 2u);
    std::vector<RefusedCount> refused;
    ASSERT_TRUE(store->ReadRefused(0, refused, &error));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].count, 5u);

    // A second store on the same file (another receiver) sees the same rows and the schema
    // it needs, and adds to them.
    auto second = OpenSqliteStore(dir / "events.db", &error);
    ASSERT_TRUE(second) << error;
    ASSERT_TRUE(second->Commit({{later, Row("D2", "Play", 1700000002)}, {}}, &error));
    EXPECT_EQ(StoredLines(*store).size(), 3u);
}

TEST(SqliteStore, MigratesTheFirstSchemaKeepingItsRows) {
    TempDir dir;
    const std::string path = dir / "events.db";
    // The file as the first schema left it, with one event.
    ASSERT_EQ(Sql(path,
                  "CREATE TABLE events(id INTEGER PRIMARY KEY, reported_at INTEGER NOT NULL,"
                  " received_at INTEGER NOT NULL, device TEXT NOT NULL, event TEXT NOT NULL,"
                  " channel TEXT NOT NULL, version TEXT NOT NULL, os TEXT NOT NULL,"
                  " cdn TEXT NOT NULL, error_type TEXT NOT NULL, downloaded TEXT NOT NULL,"
                  " speed TEXT NOT NULL, elapsed TEXT NOT NULL, body TEXT NOT NULL);"
                  "CREATE INDEX events_reported_at ON events(reported_at);"
                  "INSERT INTO events VALUES(1, 1700000000, 1700000001, 'D0', 'Install', 'c',"
                  " '1.0', 'os', '', '', '0%', '0KB/S', '00:00:00', '{\"old\":1}');"
                  "PRAGMA user_version = 1;"),
              "");
    std::string error;
    auto store = OpenSqliteStore(path, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(SqlValue(path, "PRAGMA user_version"), std::to_string(kSqliteSchemaVersion));
    const EventRow row = Row("D1", "Install", 1700000000);
    ASSERT_TRUE(store->Commit({{row, row}, {{1699920000, "malformed event", 1}}}, &error)) << error;
    EXPECT_THAT(StoredLines(*store), ElementsAre(row.line, "{\"old\":1}"));

    // A file of a newer program is left alone.
    ASSERT_EQ(Sql(path, "PRAGMA user_version = 99"), "");
    EXPECT_FALSE(OpenSqliteStore(path, &error));
    EXPECT_THAT(error, HasSubstr("schema 99"));
    EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM events"), "2");
}

class SqliteStoreOnAFullDisk : public ::testing::TestWithParam<test::DiskFault> {};

// A batch that cannot be written is stored not at all, the sender of each of its reports hears
// 503, and the same reports sent again once there is room are stored, each once.
TEST_P(SqliteStoreOnAFullDisk, RefusesTheReportsItCannotStoreAndTakesThemLater) {
    test::FaultyFolder folder(GetParam(), 8);
    if (!folder.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    std::string error;
    std::shared_ptr<EventStore> store = OpenSqliteStore(folder / "events.db", &error);
    ASSERT_TRUE(store) << error;
    StatsReceiverOptions options;
    options.settings = test::StatsTestSettings();
    options.store = store;
    options.log = [](std::string_view) {};
    StatsReceiver receiver(options);
    ASSERT_TRUE(receiver.Start(&error)) << error;

    const uint32_t stamp = test::NowStamp();
    const std::string first = SignedRequest(EventBody("D1", "Install"), stamp);
    const std::string big =
        SignedRequest(EventBody("D1", "Error", {{"errortype", std::string(9000, 'x')}}), stamp);
    ASSERT_EQ(ReplyStatus(SendRaw(receiver.port(), first)), 200);

    folder.Arm();
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), big)), 503);
    folder.Disarm();
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), big)), 200);
    EXPECT_EQ(ReplyStatus(SendRaw(receiver.port(), first)), 200);
    receiver.Stop();

    EXPECT_EQ(StoredLines(*store).size(), 2u);
    std::vector<RefusedCount> refused;
    ASSERT_TRUE(store->ReadRefused(0, refused, &error)) << error;
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].reason, "the event could not be stored");
    EXPECT_EQ(refused[0].count, 1u);
}

// A read-only file system cannot be remounted under an open database, so the two faults that
// come with a full disk are the ones tried here.
INSTANTIATE_TEST_SUITE_P(Faults, SqliteStoreOnAFullDisk,
                         ::testing::Values(test::DiskFault::FileSizeLimit,
                                           test::DiskFault::DiskFull),
                         test::DiskFaultName);

}  // namespace
}  // namespace enqx
