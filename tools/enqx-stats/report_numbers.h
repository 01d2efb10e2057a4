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

// Devices of one channel and version per step. A device that reached a step has passed every
// step before it, so `devices` counts it at each of those too, even where its own report of an
// earlier step is missing (lost, sent before the period, or never sent by an older installer);
// `reported` counts only the devices whose own report of the step lies in the period.
struct FunnelRow {
    std::string channel;  // the latest "channelid" the device reported; empty when none
    std::string version;  // the latest "version" other than "0"; "0" when none
    std::array<uint64_t, kFunnelSteps.size()> devices{};
    std::array<uint64_t, kFunnelSteps.size()> reported{};
};

// Nearest-rank percentiles (the smallest value with at least p % of the values at or below it).
struct Percentiles {
    uint64_t count = 0;
    uint64_t p50 = 0, p90 = 0, p99 = 0;
};

// Devices that pressed Install, and devices that finished ("Ready2Play"), on one UTC day.
struct DayInstalls {
    uint64_t started = 0;
    uint64_t finished = 0;
};

struct ReportNumbers {
    ReportOptions options;
    uint64_t events = 0;
    uint64_t devices = 0;
    // The first and the last report counted (Unix seconds, the reports' own time stamps); both 0
    // when there is none.
    int64_t firstEventAt = 0, lastEventAt = 0;
    std::vector<FunnelRow> funnel;  // ordered by channel, then version
    // Every UTC day ("YYYY-MM-DD") from the first report's to the last one's, with zeros.
    std::map<std::string, DayInstalls> installsByDay;
    // Error reports per UTC day ("YYYY-MM-DD"), then per "errortype", or per mirror: the "CDN"
    // the error report itself carries ("" when it names none: the mirror is unknown).
    std::map<std::string, std::map<std::string, uint64_t>> errorsByType;
    std::map<std::string, std::map<std::string, uint64_t>> errorsByMirror;
    // Per device, from its first "Install" to its first "Ready2Play" after it, on the receiver's
    // clock: the installation as the player waited for it, pauses and restarts included.
    Percentiles installationSeconds;
    // The "time" of each "Ready2Play" report: the installer's timer, which starts anew with each
    // run (Continue, a restart after a failure), so it is the last run's time, not the install's.
    Percentiles runSecondsAtFinish;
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
// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string TimeText(int64_t unixSeconds);

}  // namespace enqx
