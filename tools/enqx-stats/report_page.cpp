#include "report_page.h"

#include "report/compact_json.h"

extern "C" const char enqx_chart_js_begin[];
extern "C" const char enqx_chart_js_end[];

namespace enqx {
namespace {

Json::Value PercentilesJson(const Percentiles& p) {
    Json::Value value(Json::objectValue);
    value["count"] = Json::UInt64(p.count);
    value["p50"] = Json::UInt64(p.p50);
    value["p90"] = Json::UInt64(p.p90);
    value["p99"] = Json::UInt64(p.p99);
    return value;
}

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

// The page around its two scripts; the numbers go in a data block that the page's own script
// reads with JSON.parse.
constexpr std::string_view kPageHead = R"page(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>EnQx installations</title>
<style>
body{font-family:sans-serif;margin:1.5em;color:#222;max-width:1100px}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em}
table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;padding:.2em .6em;text-align:right}
th:first-child,td:first-child,th:nth-child(2),td:nth-child(2){text-align:left}
.chart{position:relative;height:320px}.note{color:#555;font-size:.9em}
</style></head><body>
<h1>EnQx installations</h1>
<p id="summary"></p>
<h2>Funnel per channel and version</h2>
<p class="note">Devices that reached each step; the drop is how many fewer reached a step than the one before.</p>
<div class="chart"><canvas id="funnel"></canvas></div>
<table id="funnel-table"></table>
<h2>Errors by record type</h2>
<div class="chart"><canvas id="errors-type"></canvas></div>
<h2>Errors by mirror</h2>
<p class="note">The mirror a device downloaded from last before the error.</p>
<div class="chart"><canvas id="errors-mirror"></canvas></div>
<h2>Installation time and download speed</h2>
<div class="chart"><canvas id="install-time"></canvas></div>
<div class="chart"><canvas id="download-speed"></canvas></div>
<h2>Operating systems</h2>
<div class="chart"><canvas id="systems"></canvas></div>
<h2>Refused reports</h2>
<p id="refused-total"></p>
<div class="chart"><canvas id="refused"></canvas></div>
<script type="application/json" id="numbers">)page";

constexpr std::string_view kPageScript = R"page(</script>
<script>
)page";

constexpr std::string_view kPageTail = R"page(</script>
<script>
"use strict";
(function () {
  const n = JSON.parse(document.getElementById("numbers").textContent);
  const palette = ["#3366cc", "#dc3912", "#ff9900", "#109618", "#990099", "#0099c6", "#dd4477",
                   "#66aa00", "#b82e2e", "#316395"];
  const color = (i) => palette[i % palette.length];
  const name = (text, none) => text === "" ? none : text;
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  window.enqxCharts = [];
  const draw = (id, config) => {
    window.enqxCharts.push(new Chart(document.getElementById(id), config));
  };
  const cell = (row, text, tag) => {
    const c = document.createElement(tag || "td");
    c.textContent = String(text);
    row.appendChild(c);
  };

  let summary = n.events + " events from " + n.devices + " devices";
  if (n.since !== null) summary += ", reported since " + n.since;
  if (n.channel !== null) summary += ", channel " + name(n.channel, "(none)");
  document.getElementById("summary").textContent = summary + ".";

  const steps = n.funnelSteps;
  draw("funnel", {
    type: "bar",
    data: {
      labels: steps,
      datasets: n.funnel.map((row, i) => ({
        label: name(row.channel, "(no channel)") + " " + row.version,
        data: row.steps.map((s) => s.devices),
        backgroundColor: color(i)
      }))
    },
    options: { scales: { y: { beginAtZero: true, title: { display: true, text: "devices" } } } }
  });
  const table = document.getElementById("funnel-table");
  const head = table.insertRow();
  cell(head, "channel", "th");
  cell(head, "version", "th");
  steps.forEach((s, i) => cell(head, i === 0 ? s : s + " (drop)", "th"));
  n.funnel.forEach((row) => {
    const r = table.insertRow();
    cell(r, name(row.channel, "(none)"));
    cell(r, row.version);
    row.steps.forEach((s, i) => cell(r, i === 0 ? s.devices : s.devices + " (" + s.drop + ")"));
  });

  const daily = (id, list, key, none) => {
    const days = [...new Set(list.map((e) => e.day))].sort();
    const keys = [...new Set(list.map((e) => e[key]))].sort();
    draw(id, {
      type: "bar",
      data: {
        labels: days,
        datasets: keys.map((k, i) => ({
          label: name(k, none),
          data: days.map((d) => list.filter((e) => e.day === d && e[key] === k)
                                    .reduce((sum, e) => sum + e.count, 0)),
          backgroundColor: color(i)
        }))
      },
      options: { scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true } } }
    });
  };
  daily("errors-type", n.errors.byType, "type", "(none)");
  daily("errors-mirror", n.errors.byMirror, "mirror", "(unknown)");

  const percentiles = (id, p, label) => draw(id, {
    type: "bar",
    data: {
      labels: ["p50", "p90", "p99"],
      datasets: [{ label: label + " (" + p.count + " reports)", data: [p.p50, p.p90, p.p99],
                   backgroundColor: color(id.length) }]
    },
    options: { scales: { y: { beginAtZero: true } } }
  });
  percentiles("install-time", n.installSeconds, "installation time, seconds");
  percentiles("download-speed", n.downloadSpeedKB, "download speed, KB/s");

  draw("systems", {
    type: "doughnut",
    data: {
      labels: n.systems.map((s) => name(s.os, "(unknown)")),
      datasets: [{ data: n.systems.map((s) => s.devices),
                   backgroundColor: n.systems.map((s, i) => color(i)) }]
    }
  });

  document.getElementById("refused-total").textContent =
      n.refused.total + " reports refused.";
  draw("refused", {
    type: "bar",
    data: {
      labels: n.refused.byReason.map((r) => r.reason),
      datasets: [{ label: "refused reports", data: n.refused.byReason.map((r) => r.count),
                   backgroundColor: color(1) }]
    },
    options: { indexAxis: "y", scales: { x: { beginAtZero: true } } }
  });
  window.enqxReportDrawn = true;
})();
</script>
</body></html>
)page";

}  // namespace

Json::Value ReportJson(const ReportNumbers& numbers) {
    Json::Value root(Json::objectValue);
    root["since"] =
        numbers.options.since > 0 ? Json::Value(DayText(numbers.options.since)) : Json::Value();
    root["channel"] =
        numbers.options.channel ? Json::Value(*numbers.options.channel) : Json::Value();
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
            // Devices lost since the step before; negative when more reached this step (their
            // earlier reports came before the report's start).
            step["drop"] = i == 0 ? Json::Int64(0)
                                  : static_cast<Json::Int64>(row.devices[i - 1]) -
                                        static_cast<Json::Int64>(row.devices[i]);
            rowSteps.append(step);
        }
        item["steps"] = rowSteps;
        funnel.append(item);
    }
    root["funnel"] = funnel;
    root["errors"]["byType"] = DailyCounts(numbers.errorsByType, "type");
    root["errors"]["byMirror"] = DailyCounts(numbers.errorsByMirror, "mirror");
    root["installSeconds"] = PercentilesJson(numbers.installSeconds);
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
    page.reserve(kPageHead.size() + data.size() + ChartJsSource().size() + kPageTail.size() + 64);
    page += kPageHead;
    page += data;
    page += kPageScript;
    page += ChartJsSource();
    page += kPageTail;
    return page;
}

}  // namespace enqx
