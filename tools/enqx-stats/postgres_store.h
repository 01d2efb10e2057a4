// The shared store: PostgreSQL through libpq. Receivers keep no state of their own, so any
// number of them can write one database; events are partitioned by the month they were reported.
#pragma once

#include <memory>
#include <string>

#include "event_store.h"

namespace enqx {

constexpr int kPostgresSchemaVersion = 1;

// Connects with a "postgresql://" URL, migrates the schema (under a lock, so receivers starting
// together do it once) and makes the partitions of this month and the next.
std::unique_ptr<EventStore> OpenPostgresStore(const std::string& url, std::string* error);

}  // namespace enqx
