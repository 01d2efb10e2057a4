// One accepted event as the stores keep it: the figures the report reads, as columns, and the
// event's JSON text, for the export.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace enqx {

struct EventRow {
    int64_t reportedAt = 0;  // the token's time stamp as full Unix seconds
    int64_t receivedAt = 0;  // the receiver's clock, Unix seconds
    std::string identity;    // SHA-256 (hex) of time stamp and event: a replay has the same
    std::string device;      // "DeviceID"
    std::string event;       // "eventID"
    std::string channel;     // "EventValue" members, empty when absent
    std::string version;
    std::string os;
    std::string cdn;
    std::string errorType;
    std::string downloaded;
    std::string speed;    // "averagespeed"
    std::string elapsed;  // "time"
    std::string line;     // the event as compact JSON, without a line end
};

// The Unix time whose low 32 bits are `stamp`, taken as the one nearest to `now`.
int64_t FullTime(uint32_t stamp, int64_t now);

// The row of a checked event ({"DeviceID","EventValue":{..},"eventID"}) whose token carried
// `stamp`, received at `now`.
EventRow MakeEventRow(const Json::Value& event, uint32_t stamp, int64_t now);

}  // namespace enqx
