// The shared store: PostgreSQL through libpq. Receivers keep no state of their own, so any
// number of them can write one database; events are partitioned by the month they were reported.
#pragma once

#include <memory>
#include <string>

#include "event_store.h"

namespace enqx {

constexpr int kPostgresSchemaVersion = 1;

// How long the store waits for the server. The session's statement_timeout and lock_timeout make
// the server give up on a slow statement or a lock held by a stuck session; a server that does
// not answer at all (its backend stopped) is given up by the client after `answerMs` per
// statement: the connection is dropped and made anew with the next transaction.
struct PostgresTimeouts {
    int connectSeconds = 5;
    int statementMs = 3000;
    int lockMs = 1000;
    int answerMs = 4000;
};

// Connects with a "postgresql://" URL, migrates the schema (under a lock, so receivers starting
// together do it once) and makes the partitions of this month and the next.
std::unique_ptr<EventStore> OpenPostgresStore(const std::string& url, std::string* error,
                                              const PostgresTimeouts& timeouts = {});

}  // namespace enqx
