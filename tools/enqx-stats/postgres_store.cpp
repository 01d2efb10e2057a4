/*
 * Stores events and refused counts in PostgreSQL through libpq. OpenPostgresStore builds a
 * PostgresStore whose Open connects, runs the schema migrations under an advisory transaction
 * lock, and creates the monthly partitions of events. After that, Commit writes each batch in one
 * transaction, reconnecting when the connection is gone and adding partitions when the month
 * turns. Exec and Command send a statement and wait through Await, which limits the wait to
 * answerMs and drops the connection on timeout, so the next Commit reconnects. ReadEvents streams
 * rows through a cursor in a transaction it always rolls back.
 */
#include "postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace enqx {
namespace {

// Serialises schema changes between receivers: pg_advisory_xact_lock's key for this program.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7295001)";

// Migration n sits at index n-1, and the array holds kPostgresSchemaVersion entries. A new schema
// version means raising that constant and appending one entry. The unique key includes reported_at
// because PostgreSQL requires a partitioned table's unique constraints to contain the partition
// key; InsertEvents' ON CONFLICT DO NOTHING relies on that key to keep one copy.
constexpr std::array<const char*, kPostgresSchemaVersion> kMigrations = {
    // 1: events partitioned by the month they were reported (the identity's time stamp, so a
    // replay meets its first copy in the same partition), and refused counts per day.
    R"(CREATE TABLE events(
         id bigint GENERATED ALWAYS AS IDENTITY,
         reported_at timestamptz NOT NULL,
         received_at timestamptz NOT NULL,
         identity text NOT NULL,
         device text NOT NULL, event text NOT NULL, channel text NOT NULL,
         version text NOT NULL, os text NOT NULL, cdn text NOT NULL, error_type text NOT NULL,
         downloaded text NOT NULL, speed text NOT NULL, elapsed text NOT NULL,
         body text NOT NULL,
         UNIQUE (reported_at, identity)) PARTITION BY RANGE (reported_at);
       CREATE TABLE events_default PARTITION OF events DEFAULT;
       CREATE TABLE refused(
         day timestamptz NOT NULL, reason text NOT NULL, count bigint NOT NULL,
         PRIMARY KEY (day, reason));)",
};

// Must match the order InsertEvents builds: two time stamps, then twelve texts.
constexpr int kEventColumns = 14;
constexpr size_t kRowsPerInsert = 500;  // 7,000 parameters, far below the protocol's 65,535
// Rows per FETCH, which bounds how much of the table one result holds in memory.
constexpr int kFetchRows = 50000;

// Lets Result free each PGresult with PQclear on every return path.
struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// First day of the month `offset` months after the one holding `time`, as "YYYY-MM-01".
std::string MonthStart(std::time_t time, int offset) {
    std::tm tm{};
    gmtime_r(&time, &tm);
    // Counts months from 1900 so an offset can cross a year. December with offset 1 gives year*12
    // + 11 + 1, which divides to the next year and month index 0, printed as month 01.
    const int months = tm.tm_year * 12 + tm.tm_mon + offset;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-01", 1900 + months / 12, months % 12 + 1);
    return text;
}

class PostgresStore final : public EventStore {
  public:
    explicit PostgresStore(const PostgresTimeouts& timeouts) : timeouts_(timeouts) {}
    ~PostgresStore() override { PQfinish(db_); }

    bool Open(const std::string& url, std::string* error) {
        url_ = url;
        // Stops at the first failing step; OpenPostgresStore then returns null with that step's
        // error.
        return Connect(error) && Migrate(error) && MakePartitions(std::time(nullptr), error);
    }

    bool Commit(const StoreBatch& batch, std::string* error) override {
        // An empty batch never touches the connection, even a lost one.
        if (batch.events.empty() && batch.refused.empty())
            return true;
        // A lost or abandoned connection is made anew with every batch until the server is back.
        if ((!db_ || PQstatus(db_) != CONNECTION_OK) && !Connect(error))
            return false;
        const std::time_t now = std::time(nullptr);
        // Without this month's partition rows go to events_default; when it cannot be made
        // (events_default already holds rows of that month), it is tried again an hour later.
        if (now >= partitionsUntil_ && !MakePartitions(now, nullptr))
            partitionsUntil_ = now + 3600;
        if (!Exec("BEGIN", error))
            return false;
        bool ok = true;
        // Events go in chunks of kRowsPerInsert inside the same transaction. 1,200 events make
        // three INSERTs of 500, 500 and 200, which still commit or roll back together.
        for (size_t first = 0; ok && first < batch.events.size(); first += kRowsPerInsert)
            ok = InsertEvents(batch.events, first, error);
        for (size_t i = 0; ok && i < batch.refused.size(); ++i) {
            const RefusedCount& refused = batch.refused[i];
            const std::string day = std::to_string(refused.day);
            const std::string count = std::to_string(refused.count);
            const char* values[] = {day.c_str(), refused.reason.c_str(), count.c_str()};
            // Counts add up. A batch carrying 3 for a day and reason already stored at 5 leaves 8.
            ok = Command(
                "INSERT INTO refused(day, reason, count) VALUES(to_timestamp($1::bigint), $2,"
                " $3::bigint) ON CONFLICT (day, reason) DO UPDATE SET count = refused.count +"
                " excluded.count",
                3, values, error);
        }
        if (ok && Exec("COMMIT", error))
            return true;
        (void)Exec("ROLLBACK", nullptr);
        return false;
    }

    bool ReadEvents(int64_t since, const std::function<void(const EventView&)>& visit,
                    std::string* error) override {
        // `since` is a formatted integer, so it is joined into the SQL text directly. reported_at
        // is the device's time stamp, not the receive time.
        const std::string declare =
            "DECLARE report NO SCROLL CURSOR FOR SELECT extract(epoch from reported_at)::bigint,"
            " device, event, channel, version, os, cdn, error_type, downloaded, speed, elapsed,"
            " body, extract(epoch from received_at)::bigint FROM events"
            " WHERE reported_at >= to_timestamp(" +
            std::to_string(since) + ")";
        if (!Exec("BEGIN", error))
            return false;
        bool ok = Exec(declare.c_str(), error);
        // A fetch shorter than kFetchRows is the last one. If the row count is an exact multiple,
        // one extra fetch returns nothing.
        while (ok) {
            // Uses PQexec directly, so this wait is not limited by answerMs the way Exec's is.
            Result rows(PQexec(
                db_, ("FETCH FORWARD " + std::to_string(kFetchRows) + " FROM report").c_str()));
            if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) {
                ok = Fail(error);
                break;
            }
            const int count = PQntuples(rows.get());
            for (int r = 0; r < count; ++r) {
                // The views point into `rows`, which is cleared at the end of each fetch, so they
                // are valid only during visit.
                const auto text = [&](int column) {
                    return std::string_view(
                        PQgetvalue(rows.get(), r, column),
                        static_cast<size_t>(PQgetlength(rows.get(), r, column)));
                };
                EventView view;
                view.reportedAt = std::strtoll(PQgetvalue(rows.get(), r, 0), nullptr, 10);
                view.device = text(1);
                view.event = text(2);
                view.channel = text(3);
                view.version = text(4);
                view.os = text(5);
                view.cdn = text(6);
                view.errorType = text(7);
                view.downloaded = text(8);
                view.speed = text(9);
                view.elapsed = text(10);
                view.line = text(11);
                view.receivedAt = std::strtoll(PQgetvalue(rows.get(), r, 12), nullptr, 10);
                visit(view);
            }
            if (count < kFetchRows)
                break;
        }
        (void)Exec("ROLLBACK", nullptr);
        return ok;
    }

    bool ReadRefused(int64_t since, std::vector<RefusedCount>& counts,
                     std::string* error) override {
        // since - since % 86400 rounds down to the start of the UTC day: 90000 becomes 86400.
        const std::string query =
            "SELECT extract(epoch from day)::bigint, reason, count FROM refused WHERE day >="
            " to_timestamp(" +
            std::to_string(since - since % 86400) + ") ORDER BY day, reason";
        Result rows(PQexec(db_, query.c_str()));
        if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
            return Fail(error);
        for (int r = 0; r < PQntuples(rows.get()); ++r)
            counts.push_back({std::strtoll(PQgetvalue(rows.get(), r, 0), nullptr, 10),
                              PQgetvalue(rows.get(), r, 1),
                              std::strtoull(PQgetvalue(rows.get(), r, 2), nullptr, 10)});
        return true;
    }

  private:
    // Connects with the session's time limits; the URL's own parameters come last and win.
    bool Connect(std::string* error) {
        // Any old connection is closed first, so a reconnect does not leak it.
        PQfinish(db_);
        const std::string connectTimeout = std::to_string(timeouts_.connectSeconds);
        // These settings are applied by the server to every statement of the session. They are
        // separate from answerMs, which is the client's own wait.
        const std::string options =
            "-c statement_timeout=" + std::to_string(timeouts_.statementMs) +
            " -c lock_timeout=" + std::to_string(timeouts_.lockMs) +
            " -c client_min_messages=warning";
        const char* keys[] = {"connect_timeout", "options", "dbname", nullptr};
        const char* values[] = {connectTimeout.c_str(), options.c_str(), url_.c_str(), nullptr};
        // expand_dbname=1 makes libpq read the dbname value as a connection string or URL. Because
        // it comes last, the URL's parameters override connect_timeout and options.
        db_ = PQconnectdbParams(keys, values, 1);
        return PQstatus(db_) == CONNECTION_OK || Fail(error);
    }

    // Waits for the whole answer to the query just sent, at most `answerMs`; a server that does
    // not answer in time loses the connection. The last result, or the first failed one.
    Result Await(bool sent, std::string* error) {
        if (!sent) {
            Fail(error);
            return nullptr;
        }
        // One deadline covers the whole answer, not each poll.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts_.answerMs);
        Result last;
        while (true) {
            while (true) {
                const int flush = PQflush(db_);
                if (flush < 0) {
                    Fail(error);
                    return nullptr;
                }
                // flush 0 means everything was sent; PQisBusy false means the result can be read
                // without blocking.
                if (flush == 0 && !PQisBusy(db_))
                    break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now())
                                      .count();
                // POLLOUT is asked for only while data remain unsent (flush returned 1). POLLIN is
                // always asked for, since input must be read as it arrives.
                pollfd socket{PQsocket(db_), static_cast<short>(flush ? POLLIN | POLLOUT : POLLIN),
                              0};
                // On timeout, the connection with a query still in flight is closed. With db_
                // null, later Exec and Command fail until Commit's Connect.
                if (left <= 0 || ::poll(&socket, 1, static_cast<int>(left)) == 0) {
                    PQfinish(db_);
                    db_ = nullptr;
                    if (error)
                        *error = "the database did not answer within " +
                                 std::to_string(timeouts_.answerMs) + " ms";
                    return nullptr;
                }
                if (!PQconsumeInput(db_)) {
                    Fail(error);
                    return nullptr;
                }
            }
            // PQgetResult returns null once every result of the query is read. All of them must be
            // drained before the connection takes another query.
            Result next(PQgetResult(db_));
            if (!next)
                break;
            // The first failure stands; otherwise the last result.
            const ExecStatusType status = last ? PQresultStatus(last.get()) : PGRES_COMMAND_OK;
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
                last = std::move(next);
        }
        if (!last)
            Fail(error);
        return last;
    }

    bool Fail(std::string* error) const {
        // With no connection there is no PQerrorMessage to read.
        if (error && !db_) {
            *error = "no connection to the database";
        } else if (error) {
            *error = PQerrorMessage(db_);
            // Trailing newlines and spaces from libpq's message are removed so the error fits on
            // one log line.
            while (!error->empty() && (error->back() == '\n' || error->back() == ' '))
                error->pop_back();
        }
        return false;
    }

    bool Exec(const char* sql, std::string* error) {
        if (!db_)
            return Fail(error);
        Result result = Await(PQsendQuery(db_, sql) == 1, error);
        if (!result)
            return false;
        const ExecStatusType status = PQresultStatus(result.get());
        // PGRES_TUPLES_OK is accepted too, so a SELECT such as the advisory lock works through
        // Exec.
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || Fail(error);
    }

    bool Command(const std::string& sql, int count, const char* const* values, std::string* error) {
        if (!db_)
            return Fail(error);
        Result result = Await(
            PQsendQueryParams(db_, sql.c_str(), count, nullptr, values, nullptr, nullptr, 0) == 1,
            error);
        // Only PGRES_COMMAND_OK counts as success, which fits the INSERTs sent here.
        return result && (PQresultStatus(result.get()) == PGRES_COMMAND_OK || Fail(error));
    }

    // One INSERT for up to kRowsPerInsert events from `first` on.
    bool InsertEvents(const std::vector<EventRow>& events, size_t first, std::string* error) {
        // end clamps the last chunk: 1,200 events with first at 1,000 give end 1,200.
        const size_t end = std::min(events.size(), first + kRowsPerInsert);
        std::string sql =
            "INSERT INTO events(reported_at, received_at, identity, device, event, channel,"
            " version, os, cdn, error_type, downloaded, speed, elapsed, body) VALUES";
        std::vector<std::string> numbers;
        std::vector<const char*> values;
        numbers.reserve((end - first) * 2);
        values.reserve((end - first) * kEventColumns);
        int parameter = 1;
        for (size_t i = first; i < end; ++i) {
            const EventRow& row = events[i];
            sql += i == first ? " (" : ", (";
            for (int column = 0; column < kEventColumns; ++column) {
                // Each row takes 14 consecutive parameters, with the first two wrapped in
                // to_timestamp. The first row reads "(to_timestamp($1::bigint),
                // to_timestamp($2::bigint), $3, ..., $14)", and the second row starts at $15.
                const std::string p = "$" + std::to_string(parameter++);
                sql += (column ? ", " : "") + (column < 2 ? "to_timestamp(" + p + "::bigint)" : p);
            }
            sql += ")";
            numbers.push_back(std::to_string(row.reportedAt));
            numbers.push_back(std::to_string(row.receivedAt));
        }
        // Pointers are taken only after `numbers` is complete, because growing the vector can move
        // short strings and invalidate their c_str.
        for (size_t i = first; i < end; ++i) {
            const EventRow& row = events[i];
            values.push_back(numbers[(i - first) * 2].c_str());
            values.push_back(numbers[(i - first) * 2 + 1].c_str());
            for (const std::string* text :
                 {&row.identity, &row.device, &row.event, &row.channel, &row.version, &row.os,
                  &row.cdn, &row.errorType, &row.downloaded, &row.speed, &row.elapsed, &row.line})
                values.push_back(text->c_str());
        }
        // A row whose reported_at and identity are stored already is skipped, and the rest of the
        // INSERT still goes in.
        sql += " ON CONFLICT DO NOTHING";
        return Command(sql, static_cast<int>(values.size()), values.data(), error);
    }

    bool Migrate(std::string* error) {
        if (!Exec("BEGIN", error))
            return false;
        // The lock serialises receivers that migrate at the same time and is held until COMMIT or
        // ROLLBACK.
        bool ok = Exec(kSchemaLock, error) &&
                  Exec("CREATE TABLE IF NOT EXISTS enqx_schema(version integer NOT NULL)", error);
        int version = 0;
        if (ok) {
            Result rows(PQexec(db_, "SELECT version FROM enqx_schema"));
            ok = PQresultStatus(rows.get()) == PGRES_TUPLES_OK || Fail(error);
            // Without a row, version 0 is inserted so the UPDATE after each migration has a row to
            // change.
            if (ok && PQntuples(rows.get()) > 0)
                version = std::atoi(PQgetvalue(rows.get(), 0, 0));
            else if (ok)
                ok = Exec("INSERT INTO enqx_schema VALUES (0)", error);
        }
        // A schema newer than this program knows is refused rather than used.
        if (ok && version > kPostgresSchemaVersion) {
            ok = false;
            if (error)
                *error = "the database has schema " + std::to_string(version) +
                         ", newer than this program's " + std::to_string(kPostgresSchemaVersion);
        }
        // Each migration and its version bump run in the same transaction. A stored version of 0
        // with kPostgresSchemaVersion 1 runs kMigrations[0] and sets version 1.
        for (int next = version + 1; ok && next <= kPostgresSchemaVersion; ++next)
            ok = Exec(kMigrations[static_cast<size_t>(next - 1)], error) &&
                 Exec(("UPDATE enqx_schema SET version = " + std::to_string(next)).c_str(), error);
        if (ok && Exec("COMMIT", error))
            return true;
        (void)Exec("ROLLBACK", nullptr);
        return false;
    }

    // The partitions of the month of `now` and of the next one, made when missing.
    bool MakePartitions(std::time_t now, std::string* error) {
        if (!Exec("BEGIN", error))
            return false;
        bool ok = Exec(kSchemaLock, error);
        // The current month and the next one are made, so rows just after the month turns already
        // have their partition.
        for (int offset = 0; ok && offset < 2; ++offset) {
            const std::string from = MonthStart(now, offset);
            const std::string to = MonthStart(now, offset + 1);
            // "YYYY-MM-01" gives the name events_YYYY_MM.
            const std::string name = "events_" + from.substr(0, 4) + "_" + from.substr(5, 2);
            ok = Exec(("CREATE TABLE IF NOT EXISTS " + name +
                       " PARTITION OF events FOR VALUES FROM ('" + from + "') TO ('" + to + "')")
                          .c_str(),
                      error);
        }
        if (ok && Exec("COMMIT", error)) {
            // Try again once the next month has begun.
            std::tm tm{};
            const std::string next = MonthStart(now, 1);
            // partitionsUntil_ becomes the UTC start of the next month. Commit calls this again
            // once that time is reached.
            tm.tm_year = std::stoi(next.substr(0, 4)) - 1900;
            tm.tm_mon = std::stoi(next.substr(5, 2)) - 1;
            tm.tm_mday = 1;
            partitionsUntil_ = timegm(&tm);
            return true;
        }
        (void)Exec("ROLLBACK", nullptr);
        return false;
    }

    PostgresTimeouts timeouts_;
    std::string url_;
    PGconn* db_ = nullptr;
    // 0 makes the first check in Commit always due; Open normally sets it through MakePartitions.
    std::time_t partitionsUntil_ = 0;
};

}  // namespace

std::unique_ptr<EventStore> OpenPostgresStore(const std::string& url, std::string* error,
                                              const PostgresTimeouts& timeouts) {
    auto store = std::make_unique<PostgresStore>(timeouts);
    // Returns null on failure, with `error` set by the step that failed.
    if (!store->Open(url, error))
        return nullptr;
    return store;
}

}  // namespace enqx
