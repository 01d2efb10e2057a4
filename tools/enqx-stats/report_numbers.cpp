#include "report_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <ctime>
#include <string_view>
#include <unordered_map>

namespace enqx {
namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// What one device reported, as far as the report needs it. Each text is the one of the latest
// report (by its time stamp) that carried it.
struct Device {
    uint8_t steps = 0;  // bit i: reported kFunnelSteps[i]
    uint64_t events = 0;
    std::string channel, version = "0", os;
    int64_t channelAt = INT64_MIN, versionAt = INT64_MIN, osAt = INT64_MIN;
    int64_t firstAt = INT64_MAX, lastAt = INT64_MIN;  // its reports' own time stamps
    int64_t firstInstallReceived = INT64_MAX;         // on the receiver's clock
    std::vector<int64_t> finishesReceived;            // of its "Ready2Play" reports
};

struct ErrorReport {
    uint32_t device;
    int64_t at;
    std::string type, mirror;
};

// A device's "Install" (or "Ready2Play") report on one day.
struct DayStep {
    uint32_t device;
    int64_t day;  // Unix seconds of the day's start
    bool finished;
    auto operator<=>(const DayStep&) const = default;
};

struct Measure {
    uint32_t device;
    uint64_t value;
};

void Latest(std::string& text, int64_t& at, std::string_view value, int64_t when) {
    if (when >= at) {
        text = std::string(value);
        at = when;
    }
}

int FunnelStep(const EventView& event) {
    if (event.event == "LaunchDler")
        return 0;
    if (event.event == "Install")
        return 1;
    if (event.event == "Downloaded" && event.downloaded == "100%")
        return 2;
    if (event.event == "Ready2Play")
        return 3;
    if (event.event == "Play")
        return 4;
    return -1;
}

// The leading whole number of a text such as "812KB/S".
std::optional<uint64_t> LeadingNumber(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

constexpr int64_t kDaySeconds = 86400;

int64_t DayStart(int64_t unixSeconds) {
    return unixSeconds - ((unixSeconds % kDaySeconds) + kDaySeconds) % kDaySeconds;
}

// From the device's first "Install" to its first "Ready2Play" at or after it, both on the
// receiver's clock; nothing when either lies outside the period. A "Ready2Play" before the first
// "Install" finished an installation that started before the period.
std::optional<uint64_t> InstallationSeconds(const Device& device) {
    std::optional<int64_t> finished;
    for (const int64_t at : device.finishesReceived) {
        if (at >= device.firstInstallReceived && (!finished || at < *finished))
            finished = at;
    }
    if (!finished)
        return std::nullopt;
    return static_cast<uint64_t>(*finished - device.firstInstallReceived);
}

Percentiles PercentilesOf(std::vector<uint64_t> values) {
    Percentiles result;
    result.count = values.size();
    if (values.empty())
        return result;
    std::sort(values.begin(), values.end());
    const auto rank = [&](double p) {
        const auto n =
            static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
        return values[std::max<size_t>(n, 1) - 1];
    };
    result.p50 = rank(50);
    result.p90 = rank(90);
    result.p99 = rank(99);
    return result;
}

}  // namespace

std::optional<uint64_t> ElapsedSeconds(std::string_view text) {
    unsigned h = 0, m = 0, s = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    auto field = [&](unsigned& value, bool last) {
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc() || next == p || (!last && (next == end || *next != ':')))
            return false;
        p = last ? next : next + 1;
        return true;
    };
    if (!field(h, false) || !field(m, false) || !field(s, true) || p != end || m > 59 || s > 59)
        return std::nullopt;
    return uint64_t{h} * 3600 + m * 60 + s;
}

std::optional<int64_t> ParseDay(std::string_view text) {
    std::tm tm{};
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int y = 0, mo = 0, d = 0;
    const auto number = [&](size_t at, size_t size, int& value) {
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + size, value);
        return error == std::errc() && end == text.data() + at + size;
    };
    if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || mo < 1 || mo > 12 || d < 1 ||
        d > 31)
        return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    const int64_t time = timegm(&tm);
    if (DayText(time) != text)  // 2026-02-31 and the like
        return std::nullopt;
    return time;
}

namespace {

// `unixSeconds` in UTC, written by strftime's `format`.
std::string UtcText(int64_t unixSeconds, const char* format) {
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&time, &tm);
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

}  // namespace

std::string TimeText(int64_t unixSeconds) {
    return UtcText(unixSeconds, "%Y-%m-%d %H:%M:%S");
}

std::string DayText(int64_t unixSeconds) {
    return UtcText(unixSeconds, "%Y-%m-%d");
}

bool ComputeReport(EventStore& store, const ReportOptions& options, ReportNumbers& numbers,
                   std::string* error) {
    numbers = {};
    numbers.options = options;
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> index;
    std::vector<Device> devices;
    std::vector<ErrorReport> errors;
    std::vector<Measure> runTimes, speeds;
    std::vector<DayStep> daySteps;

    const bool read = store.ReadEvents(
        options.since,
        [&](const EventView& event) {
            auto found = index.find(event.device);
            if (found == index.end()) {
                found =
                    index.emplace(std::string(event.device), static_cast<uint32_t>(devices.size()))
                        .first;
                devices.emplace_back();
            }
            const uint32_t id = found->second;
            Device& device = devices[id];
            ++device.events;
            const int64_t at = event.reportedAt;
            device.firstAt = std::min(device.firstAt, at);
            device.lastAt = std::max(device.lastAt, at);
            if (!event.channel.empty())
                Latest(device.channel, device.channelAt, event.channel, at);
            if (!event.version.empty() && event.version != "0")
                Latest(device.version, device.versionAt, event.version, at);
            if (!event.os.empty())
                Latest(device.os, device.osAt, event.os, at);
            const int step = FunnelStep(event);
            if (step >= 0)
                device.steps |= static_cast<uint8_t>(1u << step);
            if (event.event == "Error")
                errors.push_back({id, at, std::string(event.errorType), std::string(event.cdn)});
            if (event.event == "Install") {
                device.firstInstallReceived =
                    std::min(device.firstInstallReceived, event.receivedAt);
                daySteps.push_back({id, DayStart(at), false});
            }
            if (event.event == "Ready2Play") {
                device.finishesReceived.push_back(event.receivedAt);
                daySteps.push_back({id, DayStart(at), true});
                if (const auto seconds = ElapsedSeconds(event.elapsed))
                    runTimes.push_back({id, *seconds});
            }
            if (step == 2) {
                if (const auto speed = LeadingNumber(event.speed))
                    speeds.push_back({id, *speed});
            }
        },
        error);
    if (!read)
        return false;

    const auto counted = [&](uint32_t id) {
        return !options.channel || devices[id].channel == *options.channel;
    };
    std::map<std::pair<std::string, std::string>, FunnelRow> funnel;
    std::vector<uint64_t> installationTimes;
    int64_t firstAt = INT64_MAX, lastAt = INT64_MIN;
    for (uint32_t id = 0; id < devices.size(); ++id) {
        if (!counted(id))
            continue;
        const Device& device = devices[id];
        ++numbers.devices;
        numbers.events += device.events;
        ++numbers.systems[device.os];
        firstAt = std::min(firstAt, device.firstAt);
        lastAt = std::max(lastAt, device.lastAt);
        FunnelRow& row = funnel[{device.channel, device.version}];
        row.channel = device.channel;
        row.version = device.version;
        bool reached = false;  // the device reported this step or a later one
        for (size_t step = kFunnelSteps.size(); step-- > 0;) {
            const bool reported = (device.steps >> step) & 1u;
            reached = reached || reported;
            row.reported[step] += reported;
            row.devices[step] += reached;
        }
        if (const auto seconds = InstallationSeconds(device))
            installationTimes.push_back(*seconds);
    }
    for (auto& [key, row] : funnel)
        numbers.funnel.push_back(std::move(row));
    if (numbers.devices > 0) {
        numbers.firstEventAt = firstAt;
        numbers.lastEventAt = lastAt;
        for (int64_t day = DayStart(firstAt); day <= lastAt; day += kDaySeconds)
            numbers.installsByDay[DayText(day)];
    }

    std::sort(daySteps.begin(), daySteps.end());
    daySteps.erase(std::unique(daySteps.begin(), daySteps.end()), daySteps.end());
    for (const DayStep& step : daySteps) {
        if (!counted(step.device))
            continue;
        DayInstalls& day = numbers.installsByDay[DayText(step.day)];
        ++(step.finished ? day.finished : day.started);
    }

    for (const ErrorReport& report : errors) {
        if (!counted(report.device))
            continue;
        const std::string day = DayText(report.at);
        ++numbers.errorsByType[day][report.type];
        ++numbers.errorsByMirror[day][report.mirror];
    }

    const auto values = [&](const std::vector<Measure>& measures) {
        std::vector<uint64_t> kept;
        for (const Measure& measure : measures) {
            if (counted(measure.device))
                kept.push_back(measure.value);
        }
        return kept;
    };
    numbers.installationSeconds = PercentilesOf(std::move(installationTimes));
    numbers.runSecondsAtFinish = PercentilesOf(values(runTimes));
    numbers.downloadSpeedKB = PercentilesOf(values(speeds));

    std::vector<RefusedCount> refused;
    if (!store.ReadRefused(options.since, refused, error))
        return false;
    for (const RefusedCount& count : refused) {
        numbers.refused[count.reason] += count.count;
        numbers.refusedTotal += count.count;
    }
    return true;
}

}  // namespace enqx
