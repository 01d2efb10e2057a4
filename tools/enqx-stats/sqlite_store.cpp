/*
 * Stores events and refused-report counts in one SQLite file, behind the EventStore interface.
 * OpenSqliteStore opens the file, switches it to WAL with full sync, and migrates the schema up to
 * kSqliteSchemaVersion inside one write transaction. It then prepares the two write statements
 * once and keeps them for the store's lifetime. Commit writes one batch in a single transaction,
 * or none of it. ReadEvents and ReadRefused prepare their query on each call and hand rows out in
 * the order SQLite returns them.
 */
#include "sqlite_store.h"

#include <sqlite3.h>

#include <array>

namespace enqx {
namespace {

// Each entry takes the schema from the version before it to its own (1-based) version.
constexpr std::array<const char*, kSqliteSchemaVersion> kMigrations = {
    // 1: events with the columns the report reads and the event's text for the export.
    R"(CREATE TABLE events(
         id INTEGER PRIMARY KEY,
         reported_at INTEGER NOT NULL,
         received_at INTEGER NOT NULL,
         device TEXT NOT NULL, event TEXT NOT NULL, channel TEXT NOT NULL,
         version TEXT NOT NULL, os TEXT NOT NULL, cdn TEXT NOT NULL, error_type TEXT NOT NULL,
         downloaded TEXT NOT NULL, speed TEXT NOT NULL, elapsed TEXT NOT NULL,
         body TEXT NOT NULL);
       CREATE INDEX events_reported_at ON events(reported_at);)",
    // 2: a report's identity, so a replay is stored once (rows stored before have none to
    // compare, so each gets one of its own), and the count of refused reports per day.
    R"(ALTER TABLE events ADD COLUMN identity TEXT;
       UPDATE events SET identity = 'stored-before-2:' || id;
       CREATE UNIQUE INDEX events_identity ON events(identity);
       CREATE TABLE refused(
         day INTEGER NOT NULL, reason TEXT NOT NULL, count INTEGER NOT NULL,
         PRIMARY KEY(day, reason)) WITHOUT ROWID;)",
};

// A report whose identity is already stored is skipped through the unique identity index; the step
// still ends in SQLITE_DONE, so a replay is not an error.
constexpr const char* kInsertEvent =
    "INSERT OR IGNORE INTO events(reported_at, received_at, device, event, channel, version, os,"
    " cdn, error_type, downloaded, speed, elapsed, body, identity)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
// Adds a batch's count to the stored count of the same day and reason instead of replacing it.
constexpr const char* kAddRefused =
    "INSERT INTO refused(day, reason, count) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(day, reason) DO UPDATE SET count = count + excluded.count";
// The unary plus stops SQLite from using the reported_at index for this filter. The rows come in
// no guaranteed order; each needed column is listed in the order ReadEvents reads it.
constexpr const char* kSelectEvents =
    "SELECT reported_at, device, event, channel, version, os, cdn, error_type, downloaded, speed,"
    " elapsed, body, received_at FROM events WHERE +reported_at >= ?1";
// ReadRefused passes a day already rounded down, so the refusals of the whole first day are
// included.
constexpr const char* kSelectRefused =
    "SELECT day, reason, count FROM refused WHERE day >= ?1 ORDER BY day, reason";

// Lets unique_ptr finalize a prepared statement when it is reset or destroyed.
struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The view points into SQLite's own column buffer and is valid only until the statement is
// stepped, reset or finalized. A NULL column gives an empty view.
std::string_view ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text,
                                   static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

class SqliteStore final : public EventStore {
  public:
    // The statements are finalized before the connection is closed.
    ~SqliteStore() override {
        insertEvent_.reset();
        addRefused_.reset();
        sqlite3_close_v2(db_);
    }

    // The connection is opened with SQLITE_OPEN_NOMUTEX, so one store must not be used from
    // several threads at the same time.
    bool Open(const std::string& path, std::string* error) {
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return Fail(error);
        // A writer that finds the file locked retries for up to 5 seconds before failing with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 5000);
        // WAL lets the report read while a receiver writes; FULL makes every commit durable
        // before the sender hears that its event was accepted.
        if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", error) || !Migrate(error))
            return false;
        // Prepared only after Migrate, because the insert names the identity column and the
        // refused table, which exist only from schema 2 on.
        return Prepare(kInsertEvent, insertEvent_, error) &&
               Prepare(kAddRefused, addRefused_, error);
    }

    // An empty batch returns true without touching the file. BEGIN IMMEDIATE takes the write lock
    // at once, so a conflict shows here rather than partway through the batch.
    bool Commit(const StoreBatch& batch, std::string* error) override {
        if (batch.events.empty() && batch.refused.empty())
            return true;
        if (!Exec("BEGIN IMMEDIATE", error))
            return false;
        bool ok = true;
        for (const EventRow& row : batch.events) {
            sqlite3_stmt* s = insertEvent_.get();
            sqlite3_bind_int64(s, 1, row.reportedAt);
            sqlite3_bind_int64(s, 2, row.receivedAt);
            int column = 3;
            // Binds placeholders 3 to 14 in the column order of kInsertEvent; row.line fills body.
            // SQLITE_STATIC does not copy, so the batch's strings must live until Step has reset
            // the statement.
            for (const std::string* text : {&row.device, &row.event, &row.channel, &row.version,
                                            &row.os, &row.cdn, &row.errorType, &row.downloaded,
                                            &row.speed, &row.elapsed, &row.line, &row.identity})
                sqlite3_bind_text(s, column++, text->data(), static_cast<int>(text->size()),
                                  SQLITE_STATIC);
            ok = Step(s, error);
            if (!ok)
                break;
        }
        // Skipped entirely once an event insert has failed, so nothing more is written before the
        // rollback.
        for (size_t i = 0; ok && i < batch.refused.size(); ++i) {
            const RefusedCount& refused = batch.refused[i];
            sqlite3_stmt* s = addRefused_.get();
            sqlite3_bind_int64(s, 1, refused.day);
            sqlite3_bind_text(s, 2, refused.reason.data(), static_cast<int>(refused.reason.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(refused.count));
            ok = Step(s, error);
        }
        if (ok && Exec("COMMIT", error))
            return true;
        (void)Exec("ROLLBACK", nullptr);
        return false;
    }

    bool ReadEvents(int64_t since, const std::function<void(const EventView&)>& visit,
                    std::string* error) override {
        Statement select;
        if (!Prepare(kSelectEvents, select, error))
            return false;
        sqlite3_stmt* s = select.get();
        sqlite3_bind_int64(s, 1, since);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            EventView view;
            view.reportedAt = sqlite3_column_int64(s, 0);
            view.device = ColumnText(s, 1);
            view.event = ColumnText(s, 2);
            view.channel = ColumnText(s, 3);
            view.version = ColumnText(s, 4);
            view.os = ColumnText(s, 5);
            view.cdn = ColumnText(s, 6);
            view.errorType = ColumnText(s, 7);
            view.downloaded = ColumnText(s, 8);
            view.speed = ColumnText(s, 9);
            view.elapsed = ColumnText(s, 10);
            view.line = ColumnText(s, 11);
            view.receivedAt = sqlite3_column_int64(s, 12);
            visit(view);
        }
        // Stopping on anything other than SQLITE_ROW counts as success only if it was SQLITE_DONE;
        // a mid-read error reaches the caller after the rows already visited.
        return rc == SQLITE_DONE || Fail(error);
    }

    bool ReadRefused(int64_t since, std::vector<RefusedCount>& counts,
                     std::string* error) override {
        Statement select;
        if (!Prepare(kSelectRefused, select, error))
            return false;
        sqlite3_stmt* s = select.get();
        // Rounds since down to the start of its UTC day; for example, 90000 becomes 86400.
        sqlite3_bind_int64(s, 1, since - since % 86400);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            counts.push_back({sqlite3_column_int64(s, 0), std::string(ColumnText(s, 1)),
                              static_cast<uint64_t>(sqlite3_column_int64(s, 2))});
        return rc == SQLITE_DONE || Fail(error);
    }

  private:
    // Always returns false, so callers can write `ok || Fail(error)`. With no connection at all,
    // the message is "out of memory".
    bool Fail(std::string* error) const {
        if (error)
            *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }

    bool Exec(const char* sql, std::string* error) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail(error);
    }

    // The handle is stored even on failure, when it is null, so a failed call never leaves an
    // older statement in place.
    bool Prepare(const char* sql, Statement& statement, std::string* error) {
        sqlite3_stmt* raw = nullptr;
        const bool ok =
            sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) == SQLITE_OK;
        statement.reset(raw);
        return ok || Fail(error);
    }

    // After every step, success or not, the statement is reset and its bindings cleared, ready for
    // the next row's values.
    bool Step(sqlite3_stmt* statement, std::string* error) {
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        if (!ok)
            Fail(error);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return ok;
    }

    // Brings the file to kSqliteSchemaVersion in one transaction, so that a second receiver
    // opening the same file at the same time waits and then finds it migrated.
    bool Migrate(std::string* error) {
        if (!Exec("BEGIN IMMEDIATE", error))
            return false;
        Statement read;
        // Stays at -1 if the version cannot be read, which fails the migration.
        int version = -1;
        if (Prepare("PRAGMA user_version", read, error) && sqlite3_step(read.get()) == SQLITE_ROW)
            version = sqlite3_column_int(read.get(), 0);
        read.reset();
        bool ok = version >= 0;
        if (version > kSqliteSchemaVersion) {
            ok = false;
            if (error)
                *error = "the database has schema " + std::to_string(version) +
                         ", newer than this program's " + std::to_string(kSqliteSchemaVersion);
        }
        // Applies each missing step in turn and records its number; a new file at version 0 runs
        // steps 1 and 2.
        for (int next = version + 1; ok && next <= kSqliteSchemaVersion; ++next)
            ok = Exec(kMigrations[static_cast<size_t>(next - 1)], error) &&
                 Exec(("PRAGMA user_version = " + std::to_string(next)).c_str(), error);
        if (ok && Exec("COMMIT", error))
            return true;
        (void)Exec("ROLLBACK", nullptr);
        return false;
    }

    // Owned by the store and closed in the destructor.
    sqlite3* db_ = nullptr;
    // Prepared once in Open and reused by every Commit.
    Statement insertEvent_;
    Statement addRefused_;
};

}  // namespace

std::unique_ptr<EventStore> OpenSqliteStore(const std::string& path, std::string* error) {
    auto store = std::make_unique<SqliteStore>();
    if (!store->Open(path, error))
        return nullptr;
    return store;
}

}  // namespace enqx
