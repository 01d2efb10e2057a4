// The default store: one SQLite file in WAL mode, one transaction per batch, a versioned schema.
#pragma once

#include <memory>
#include <string>

#include "event_store.h"

namespace enqx {

// The schema version this program writes; older files are migrated on opening, newer ones are
// refused.
constexpr int kSqliteSchemaVersion = 2;

// Opens (creating when missing) and migrates the file; nothing with `error` set on failure.
std::unique_ptr<EventStore> OpenSqliteStore(const std::string& path, std::string* error);

}  // namespace enqx
