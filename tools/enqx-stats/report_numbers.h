// The numbers of the operators' report, computed in one pass over the stored events.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "event_store.h"

namespace enqx {

// The funnel's steps, in order: the installer started ("LaunchDler"), Install pressed, the
// download complete (a "Downloaded" report at 100%), installation finished ("Ready2Play"), Play.
inline constexpr std::array<const char*, 5> kFunnelSteps = {"launch", "Install", "Downloaded",
                                                            "Finished", "Play"};

struct ReportOptions {
    int64_t since = 0;                   // Unix seconds; events reported before are left out
    std::optional<std::string> channel;  // only devices of this channel
};

// Devices of one channel and version that reached each step.
struct FunnelRow {
    std::string channel;  // the latest "channelid" the device reported; empty when none
    std::string version;  // the latest "version" other than "0"; "0" when none
    std::array<uint64_t, kFunnelSteps.size()> devices{};
};

// Nearest-rank percentiles (the smallest value with at least p % of the values at or below it).
struct Percentiles {
    uint64_t count = 0;
    uint64_t p50 = 0, p90 = 0, p99 = 0;
};

struct ReportNumbers {
    ReportOptions options;
    uint64_t events = 0;
    uint64_t devices = 0;
    std::vector<FunnelRow> funnel;  // ordered by channel, then version
    // Error reports per UTC day ("YYYY-MM-DD"), then per "errortype", or per mirror: the "CDN"
    // of the device's latest "Downloaded" report before the error ("" when it had none).
    std::map<std::string, std::map<std::string, uint64_t>> errorsByType;
    std::map<std::string, std::map<std::string, uint64_t>> errorsByMirror;
    Percentiles installSeconds;   // the "time" of each "Ready2Play" report
    Percentiles downloadSpeedKB;  // the "averagespeed" of each "Downloaded" report at 100%
    std::map<std::string, uint64_t> systems;  // devices per latest "os" ("" when none)
    // Refused reports per reason, since the day of `since`; not narrowed by channel (a refused
    // report has none).
    std::map<std::string, uint64_t> refused;
    uint64_t refusedTotal = 0;
};

bool ComputeReport(EventStore& store, const ReportOptions& options, ReportNumbers& numbers,
                   std::string* error);

// "HH:MM:SS" as seconds; nothing when the text is not that.
std::optional<uint64_t> ElapsedSeconds(std::string_view text);

// "YYYY-MM-DD" as Unix seconds at 00:00 UTC; nothing when the text is not a date.
std::optional<int64_t> ParseDay(std::string_view text);
std::string DayText(int64_t unixSeconds);

}  // namespace enqx
