/*
 * Turns the collected ReportNumbers into the report's two outputs. ReportJson builds one JSON
 * object from the numbers. ReportHtml writes that object compactly and puts it into a data block
 * between the fixed page pieces from report_page_html. Chart.js, built into the program between
 * two linked symbols, goes between the data block and the drawing script. The script reads the
 * block by its id and draws every panel from it, so the key names written here are the ones that
 * script reads.
 */
#include "report_page.h"

#include "error_type_names.h"
#include "report/compact_json.h"
#include "report_page_html.h"

// Start and one-past-end of the Chart.js text built into the program; ChartJsSource takes its
// length as the distance between them.
extern "C" const char enqx_chart_js_begin[];
extern "C" const char enqx_chart_js_end[];

namespace enqx {
namespace {

// One percentile summary as an object with count, p50, p90 and p99, which the page's time table
// reads under exactly these keys.
Json::Value PercentilesJson(const Percentiles& p) {
    Json::Value value(Json::objectValue);
    value["count"] = Json::UInt64(p.count);
    value["p50"] = Json::UInt64(p.p50);
    value["p90"] = Json::UInt64(p.p90);
    value["p99"] = Json::UInt64(p.p99);
    return value;
}

// Flattens the day → key → count map into a list of {day, name, count} objects. Both map levels
// are std::map, so the list is ordered by day and then by key.
Json::Value DailyCounts(const std::map<std::string, std::map<std::string, uint64_t>>& counts,
                        const char* name) {
    Json::Value list(Json::arrayValue);
    for (const auto& [day, byName] : counts) {
        for (const auto& [key, count] : byName) {
            Json::Value item(Json::objectValue);
            item["day"] = day;
            item[name] = key;
            item["count"] = Json::UInt64(count);
            list.append(item);
        }
    }
    return list;
}

}  // namespace

// Missing values become JSON null rather than zero or an empty string. The page tests for null to
// choose its "all channels", "since" and "No reports" wording.
Json::Value ReportJson(const ReportNumbers& numbers) {
    Json::Value root(Json::objectValue);
    root["since"] =
        numbers.options.since > 0 ? Json::Value(DayText(numbers.options.since)) : Json::Value();
    root["channel"] =
        numbers.options.channel ? Json::Value(*numbers.options.channel) : Json::Value();
    Json::Value period(Json::objectValue);
    // The period's first and last times are written only when at least one device was counted;
    // otherwise both are null.
    const bool any = numbers.devices > 0;
    period["first"] = any ? Json::Value(TimeText(numbers.firstEventAt)) : Json::Value();
    period["last"] = any ? Json::Value(TimeText(numbers.lastEventAt)) : Json::Value();
    root["period"] = period;
    root["events"] = Json::UInt64(numbers.events);
    root["devices"] = Json::UInt64(numbers.devices);
    Json::Value steps(Json::arrayValue);
    for (const char* step : kFunnelSteps)
        steps.append(step);
    root["funnelSteps"] = steps;
    Json::Value funnel(Json::arrayValue);
    for (const FunnelRow& row : numbers.funnel) {
        Json::Value item(Json::objectValue);
        item["channel"] = row.channel;
        item["version"] = row.version;
        Json::Value rowSteps(Json::arrayValue);
        for (size_t i = 0; i < kFunnelSteps.size(); ++i) {
            Json::Value step(Json::objectValue);
            step["step"] = kFunnelSteps[i];
            step["devices"] = Json::UInt64(row.devices[i]);
            step["reported"] = Json::UInt64(row.reported[i]);
            // Devices lost since the step before; never negative, as a device that reached a
            // step counts at every step before it.
            step["drop"] = i == 0 ? Json::Int64(0)
                                  : static_cast<Json::Int64>(row.devices[i - 1]) -
                                        static_cast<Json::Int64>(row.devices[i]);
            rowSteps.append(step);
        }
        item["steps"] = rowSteps;
        funnel.append(item);
    }
    root["funnel"] = funnel;
    Json::Value days(Json::arrayValue);
    for (const auto& [day, installs] : numbers.installsByDay) {
        Json::Value item(Json::objectValue);
        item["day"] = day;
        item["installsStarted"] = Json::UInt64(installs.started);
        item["installsFinished"] = Json::UInt64(installs.finished);
        days.append(item);
    }
    root["installsByDay"] = days;
    root["errors"]["byType"] = DailyCounts(numbers.errorsByType, "type");
    // Each error type also gets its readable name here, because the page's labels and table take
    // the name from this field.
    for (Json::Value& item : root["errors"]["byType"])
        item["name"] = ErrorTypeName(item["type"].asString());
    root["errors"]["byMirror"] = DailyCounts(numbers.errorsByMirror, "mirror");
    root["installationSeconds"] = PercentilesJson(numbers.installationSeconds);
    root["runSecondsAtFinish"] = PercentilesJson(numbers.runSecondsAtFinish);
    root["downloadSpeedKB"] = PercentilesJson(numbers.downloadSpeedKB);
    Json::Value systems(Json::arrayValue);
    for (const auto& [os, devices] : numbers.systems) {
        Json::Value item(Json::objectValue);
        item["os"] = os;
        item["devices"] = Json::UInt64(devices);
        systems.append(item);
    }
    root["systems"] = systems;
    root["refused"]["total"] = Json::UInt64(numbers.refusedTotal);
    Json::Value reasons(Json::arrayValue);
    for (const auto& [reason, count] : numbers.refused) {
        Json::Value item(Json::objectValue);
        item["reason"] = reason;
        item["count"] = Json::UInt64(count);
        reasons.append(item);
    }
    root["refused"]["byReason"] = reasons;
    return root;
}

// A view into the built-in bytes; nothing is copied, and the view stays valid for the program's
// lifetime.
std::string_view ChartJsSource() {
    return std::string_view(enqx_chart_js_begin,
                            static_cast<size_t>(enqx_chart_js_end - enqx_chart_js_begin));
}

std::string ReportHtml(const ReportNumbers& numbers) {
    // The data block ends at the first "</script"; CompactJson writes every text as ASCII with
    // its own escapes, and '<' appears only inside strings, where \u003c means the same.
    std::string data;
    for (char c : CompactJson(ReportJson(numbers))) {
        if (c == '<')
            data += "\\u003c";
        else
            data += c;
    }
    std::string page;
    // Reserves the exact sum of the five pieces so the appends below do not reallocate.
    page.reserve(kReportPageHead.size() + data.size() + kReportPageBeforeChartJs.size() +
                 ChartJsSource().size() + kReportPageTail.size());
    // The order matters: the head ends inside the opening tag of the data block, and the tail's
    // script uses Chart, which is only defined once the built-in Chart.js has run.
    page += kReportPageHead;
    page += data;
    page += kReportPageBeforeChartJs;
    page += ChartJsSource();
    page += kReportPageTail;
    return page;
}

}  // namespace enqx
