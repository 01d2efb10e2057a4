// What the statistics tests share: the operator's test key, signed installer-shaped requests,
// events built from their figures, and a SQLite store's rows counted.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "event_store.h"
#include "report/compact_json.h"
#include "report/event_json.h"
#include "report/report_settings.h"

namespace enqx::test {

inline ReportSettings StatsTestSettings() {
    return {"http://127.0.0.1:1/pc/event", "0123456789ABCDEF0123456789ABCDEF",
            "FEDCBA9876543210FEDCBA9876543210", 7};
}

inline uint32_t NowStamp() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// The event text an installer sends: {"DeviceID","EventValue":{figures},"eventID"} + newline.
inline std::string EventBody(std::string_view device, std::string_view event,
                             const std::map<std::string, std::string>& figures = {}) {
    Json::Value root(Json::objectValue);
    root["DeviceID"] = std::string(device);
    root["EventValue"] = Json::Value(Json::objectValue);
    for (const auto& [key, value] : figures)
        root["EventValue"][key] = value;
    root["eventID"] = std::string(event);
    return CompactJson(root) + "\n";
}

// The request exactly as the installer writes it, signed with the test key at `stamp`.
inline std::string SignedRequest(std::string_view body, uint32_t stamp = NowStamp()) {
    const std::string token = BuildToken(StatsTestSettings(), stamp);
    return "POST /pc/event HTTP/1.1\r\n_KW_TOKEN_: " + token +
           "Accept: */*\r\nContent-Type: application/json;charset=utf-8\r\nHost: 127.0.0.1\r\n"
           "Connection: Keep-Alive\r\nContent-Length: " +
           std::to_string(body.size() + 1) + "\r\n\r\n\r\n" + std::string(body);
}

// The status code of an HTTP reply; 0 when there is none.
inline int ReplyStatus(std::string_view reply) {
    if (reply.size() < 12 || reply.substr(0, 9) != "HTTP/1.1 ")
        return 0;
    return std::stoi(std::string(reply.substr(9, 3)));
}

// The stored events' texts, one per stored row (order as read).
inline std::multiset<std::string> StoredLines(EventStore& store) {
    std::multiset<std::string> lines;
    std::string error;
    if (!store.ReadEvents(
            0, [&](const EventView& e) { lines.emplace(e.line); }, &error))
        lines.emplace("read failed: " + error);
    return lines;
}

}  // namespace enqx::test
