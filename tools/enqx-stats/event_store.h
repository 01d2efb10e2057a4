// Where accepted events go: the interface every store implements, and the choice of store from
// the text an operator gives (a PostgreSQL URL, a SQLite file, or a JSON-lines file to append to).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "event_row.h"

namespace enqx {

// How many reports were refused for one reason on one day.
struct RefusedCount {
    int64_t day = 0;  // Unix seconds of the day's start, UTC
    std::string reason;
    uint64_t count = 0;
};

// What one transaction stores.
struct StoreBatch {
    std::vector<EventRow> events;
    std::vector<RefusedCount> refused;  // added to what is stored for the same day and reason
};

// The columns the report reads of one stored event; valid during the callback only.
struct EventView {
    int64_t reportedAt = 0;  // the token's time stamp: the device's clock
    int64_t receivedAt = 0;  // the receiver's clock when the event arrived
    std::string_view device, event, channel, version, os, cdn, errorType, downloaded, speed,
        elapsed, line;
};

class EventStore {
  public:
    virtual ~EventStore() = default;
    // Stores the whole batch in one transaction, or nothing of it (false, `error` set). An event
    // whose identity is stored already is kept once.
    virtual bool Commit(const StoreBatch& batch, std::string* error) = 0;
    // True when the store writes every copy of an event it is given (an export of what came),
    // so that a replay is to be handed to it again.
    virtual bool KeepsCopies() const { return false; }
    // Every event reported at or after `since` (Unix seconds), in no particular order.
    virtual bool ReadEvents(int64_t since, const std::function<void(const EventView&)>& visit,
                            std::string* error) = 0;
    // The refused counts of the days that start at or after the day of `since`.
    virtual bool ReadRefused(int64_t since, std::vector<RefusedCount>& counts,
                             std::string* error) = 0;
};

// "postgresql://..." or "postgres://...": PostgreSQL; anything else: a SQLite file.
std::unique_ptr<EventStore> OpenEventStore(const std::string& target, std::string* error);

// A store that appends each event as one JSON line to a file: an export for other tools. It
// neither keeps events once nor counts refusals, and cannot be read back by the report.
std::unique_ptr<EventStore> OpenJsonLinesStore(const std::string& path);

// Appends `line` and a newline to the file (created when missing) in one write, so concurrent
// readers and appenders never see a partial line of ours. On a short write the file is cut back
// to where it was. False when the line could not be stored.
bool AppendEventLine(const std::string& path, std::string_view line);

}  // namespace enqx
