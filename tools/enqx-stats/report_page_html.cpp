/*
 * Holds the report page as three raw text pieces, which ReportHtml joins around the JSON data
 * block and the built-in Chart.js. The head carries the style, the header, the tile row and one
 * section per panel, each with the canvas or table ids the script fills. The head ends just after
 * the data block's opening tag, so the JSON must come directly after it. The tail's script parses
 * that block once and fills every element by id, putting all texts in through textContent.
 */
#include "report_page_html.h"

namespace enqx {

// Panels on a grid, as operators' dashboards lay them out: figures first, then the trend, the
// funnel, the errors and the rest. Every section that has nothing to show says so in words.
const std::string_view kReportPageHead = R"page(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>EnQx installations</title>
<style>
*{box-sizing:border-box}
body{font-family:"Liberation Sans",Arial,sans-serif;margin:0;color:#1f2329;background:#f1f3f5;font-size:14px}
header{background:#1f2329;color:#fff;padding:14px 24px}
header h1{font-size:20px;margin:0 0 4px;font-weight:600}
#period{color:#c7d0d9;font-size:13px}
main{padding:16px 24px;display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:16px;max-width:1500px}
.tiles{grid-column:1/-1;display:grid;grid-template-columns:repeat(auto-fit,minmax(160px,1fr));gap:16px}
.tile{background:#fff;border:1px solid #d8dde3;border-radius:4px;padding:12px 16px}
.tile .label{color:#5b6470;font-size:12px;text-transform:uppercase;letter-spacing:.04em}
.tile .value{font-size:26px;font-weight:600;margin-top:4px;white-space:nowrap}
.tile .sub{color:#5b6470;font-size:12px;margin-top:2px}
section{background:#fff;border:1px solid #d8dde3;border-radius:4px;padding:12px 16px;min-width:0}
section.wide{grid-column:1/-1}
h2{font-size:15px;margin:0 0 2px;font-weight:600}
.note{color:#5b6470;font-size:12px;margin:0 0 8px}
.chart{position:relative;height:260px}.chart.tall{height:340px}
td .explain{display:block;color:#5b6470;font-size:12px}
.none{color:#5b6470;font-style:italic;margin:24px 0;text-align:center}
table{border-collapse:collapse;width:100%;margin-top:8px;font-variant-numeric:tabular-nums}
th,td{border-bottom:1px solid #e4e7eb;padding:4px 8px;text-align:right;white-space:nowrap}
th{color:#5b6470;font-weight:600;font-size:12px}
th.text,td.text{text-align:left;white-space:normal}
td .drop{color:#c4162a;font-size:12px;margin-left:4px}
@media (max-width:900px){main{grid-template-columns:minmax(0,1fr)}}
</style></head><body>
<header><h1>EnQx installations</h1><div id="period"></div></header>
<main>
<div class="tiles" id="tiles"></div>
<section class="wide" id="daily-panel"><h2>Installations per day</h2>
<p class="note">Devices that pressed Install, and devices that finished installing (Ready2Play), per UTC day.</p>
<div class="chart"><canvas id="daily"></canvas></div></section>
<section class="wide" id="funnel-panel"><h2>Funnel per channel and version</h2>
<p class="note">Devices that reached each step. A device counts at every step before the furthest it reached, so a lost or missing report of an earlier step leaves no hole; red: devices lost since the step before. Point at a number for the devices whose own report of the step arrived.</p>
<div class="chart"><canvas id="funnel"></canvas></div>
<table id="funnel-table"></table></section>
<section class="wide" id="errors-type-panel"><h2>Errors per day, by error type</h2>
<p class="note">Error reports per UTC day, by what failed.</p>
<div class="chart tall"><canvas id="errors-type"></canvas></div>
<table id="errors-type-table"></table></section>
<section id="errors-mirror-panel"><h2>Errors per day, by mirror</h2>
<p class="note">The mirror named by the error report itself; "unknown" where it names none (older installers, failures before any mirror answered).</p>
<div class="chart"><canvas id="errors-mirror"></canvas></div>
<table id="errors-mirror-table"></table></section>
<section id="refused-panel"><h2>Refused reports</h2>
<p class="note">Reports the receiver turned away, by reason, since the first day of the period (all channels).</p>
<table id="refused-table"></table></section>
<section id="times-panel"><h2>Installation time and download speed</h2>
<p class="note">Nearest-rank percentiles: half of the values are at or below p50, nine in ten at or below p90.</p>
<table id="times-table"></table></section>
<section id="systems-panel"><h2>Operating systems</h2>
<p class="note">Devices by the system their latest report named.</p>
<div class="chart"><canvas id="systems"></canvas></div></section>
</main>
<script type="application/json" id="numbers">)page";

// Closes the JSON data block and opens a plain script element; the text of Chart.js is placed
// directly after it.
const std::string_view kReportPageBeforeChartJs = R"page(</script>
<script>
)page";

// Closes the Chart.js script and runs the drawing script. The tiles take funnel step indices 1 and
// 3 as started and finished, so they depend on the order of the steps. daily() sorts the keys by
// name and then, stably, by total, so ties stay in name order. A bottom legend sets the chart
// height to 240 + 22·ceil(keys/2) px; five mirrors give 306px. The systems chart is max(120, 40 +
// 28·rows) px tall; three systems give 124px. duration(125) gives "2 min 05 s" and duration(3725)
// gives "1 h 02 min". The script sets window.enqxCharts and finally window.enqxReportDrawn once
// every panel has been handled.
const std::string_view kReportPageTail = R"page(</script>
<script>
"use strict";
(function () {
  const n = JSON.parse(document.getElementById("numbers").textContent);
  const palette = ["#3274d9", "#56a64b", "#e0b400", "#fa6400", "#e02f44", "#a352cc", "#8ab8ff",
                   "#96d98d", "#ffcb7d", "#c4162a", "#1f60c4", "#37872d", "#ff7383", "#ca95e5",
                   "#705da0", "#8f3bb8"];
  const grey = "#9aa4b1";
  const color = (i) => palette[i % palette.length];
  const count = (v) => Number(v).toLocaleString("en-US");
  const sum = (list, f) => list.reduce((s, x) => s + f(x), 0);
  const duration = (s) => {
    if (s < 60) return s + " s";
    if (s < 3600) return Math.floor(s / 60) + " min " + String(s % 60).padStart(2, "0") + " s";
    return Math.floor(s / 3600) + " h " + String(Math.floor(s % 3600 / 60)).padStart(2, "0") + " min";
  };
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  Chart.defaults.font.family = "'Liberation Sans', Arial, sans-serif";
  Chart.defaults.color = "#3d444d";
  window.enqxCharts = [];
  const draw = (id, config) => {
    window.enqxCharts.push(new Chart(document.getElementById(id), config));
  };
  const byId = (id) => document.getElementById(id);
  // A section with nothing to show says so instead of drawing empty axes.
  const none = (panel) => {
    const p = byId(panel);
    p.querySelectorAll(".chart, table").forEach((e) => e.remove());
    const text = document.createElement("p");
    text.className = "none";
    text.textContent = "None in this period.";
    p.appendChild(text);
  };
  const cell = (row, text, options) => {
    const o = options || {};
    const c = document.createElement(o.head ? "th" : "td");
    c.textContent = String(text);
    if (o.text) c.className = "text";
    if (o.title) c.title = o.title;
    row.appendChild(c);
    return c;
  };
  const headRow = (table, names, textColumns) => {
    const r = table.insertRow();
    names.forEach((t, i) => cell(r, t, { head: true, text: i < textColumns }));
  };
  // Counts of devices or reports: whole numbers on the axis.
  const wholeAxis = (title) => ({ beginAtZero: true, ticks: { precision: 0 },
                                  title: { display: true, text: title } });

  // The period and the filters.
  let period = n.period.first === null ? "No reports in this period"
      : "Reports from " + n.period.first + " to " + n.period.last + " UTC (their time stamps)";
  if (n.since !== null) period += " · since " + n.since;
  period += n.channel !== null ? " · channel " + (n.channel === "" ? "(none)" : n.channel)
                               : " · all channels";
  byId("period").textContent = period;

  const stepTotal = (i) => sum(n.funnel, (row) => row.steps[i].devices);
  const started = stepTotal(1), finished = stepTotal(3);
  const errorTotal = sum(n.errors.byType, (e) => e.count);
  const tile = (label, value, sub) => {
    const t = document.createElement("div");
    t.className = "tile";
    [["label", label], ["value", value], ["sub", sub]].forEach(([cls, text]) => {
      const d = document.createElement("div");
      d.className = cls;
      d.textContent = text;
      t.appendChild(d);
    });
    byId("tiles").appendChild(t);
  };
  tile("Devices", count(n.devices), count(n.events) + " reports");
  tile("Installs started", count(started), "devices that pressed Install");
  tile("Installs finished", count(finished),
       started > 0 ? Math.round(100 * finished / started) + " % of started" : "");
  tile("Median install time", n.installationSeconds.count > 0
       ? duration(n.installationSeconds.p50) : "–",
       n.installationSeconds.count > 0 ? "p90 " + duration(n.installationSeconds.p90) : "none finished");
  tile("Errors", count(errorTotal), "error reports");
  tile("Refused reports", count(n.refused.total), "turned away by the receiver");

  // Installations per day.
  if (n.installsByDay.length === 0) none("daily-panel");
  else draw("daily", {
    type: "bar",
    data: {
      labels: n.installsByDay.map((d) => d.day),
      datasets: [
        { label: "started (devices)", data: n.installsByDay.map((d) => d.installsStarted),
          backgroundColor: color(0) },
        { label: "finished (devices)", data: n.installsByDay.map((d) => d.installsFinished),
          backgroundColor: color(1) }]
    },
    options: { scales: { y: wholeAxis("devices") } }
  });

  // The funnel.
  const steps = n.funnelSteps;
  const rowName = (row) => (row.channel === "" ? "(no channel)" : row.channel) + " " +
                           (row.version === "0" ? "(no version)" : row.version);
  if (n.funnel.length === 0) none("funnel-panel");
  else {
    draw("funnel", {
      type: "bar",
      data: {
        labels: steps,
        datasets: n.funnel.map((row, i) => ({
          label: rowName(row), data: row.steps.map((s) => s.devices), backgroundColor: color(i)
        }))
      },
      options: { scales: { y: wholeAxis("devices") } }
    });
    const table = byId("funnel-table");
    headRow(table, ["channel", "version"].concat(steps), 2);
    n.funnel.forEach((row) => {
      const r = table.insertRow();
      cell(r, row.channel === "" ? "(none)" : row.channel, { text: true });
      cell(r, row.version === "0" ? "(none)" : row.version, { text: true });
      row.steps.forEach((s) => {
        const c = cell(r, count(s.devices),
                       { title: count(s.reported) + " reported this step themselves" });
        if (s.drop > 0) {
          const d = document.createElement("span");
          d.className = "drop";
          d.textContent = "−" + count(s.drop);
          c.appendChild(d);
        }
      });
    });
  }

  // Errors per day, stacked by a key, with the period's totals in a table.
  const daily = (panel, id, list, key, label, keyColor, legend, tableId, heads, rowCells) => {
    if (list.length === 0) return none(panel);
    const days = n.installsByDay.length > 0 ? n.installsByDay.map((d) => d.day)
                                            : [...new Set(list.map((e) => e.day))].sort();
    const total = (k) => sum(list.filter((e) => e[key] === k), (e) => e.count);
    // The most frequent first, in the legend as in the table.
    const keys = [...new Set(list.map((e) => e[key]))].sort()
                     .sort((a, b) => total(b) - total(a));
    // A legend under the chart takes its room from the chart's height: give it its own.
    if (legend === "bottom")
      byId(id).parentElement.style.height = 240 + 22 * Math.ceil(keys.length / 2) + "px";
    draw(id, {
      type: "bar",
      data: {
        labels: days,
        datasets: keys.map((k, i) => ({
          label: label(k),
          data: days.map((d) => sum(list.filter((e) => e.day === d && e[key] === k),
                                    (e) => e.count)),
          backgroundColor: keyColor(k, i)
        }))
      },
      options: { scales: { x: { stacked: true }, y: Object.assign(wholeAxis("error reports"),
                                                                  { stacked: true }) },
                 plugins: { legend: { position: legend } } }
    });
    const table = byId(tableId);
    headRow(table, heads, heads.length - 1);
    keys.forEach((k) => {
      const r = table.insertRow();
      rowCells(k).forEach((t) => cell(r, t, { text: true }));
      cell(r, count(total(k)));
    });
  };
  const typeNames = new Map(n.errors.byType.map((e) => [e.type, e.name]));
  const typeName = (t) => typeNames.get(t);
  const typeCode = (t) => t === "" ? "(empty)" : t;
  daily("errors-type-panel", "errors-type", n.errors.byType, "type",
        (t) => typeCode(t) + " " + typeName(t), (t, i) => color(i),
        // Beside the chart where the page is wide enough for both.
        window.innerWidth >= 1100 ? "right" : "bottom", "errors-type-table",
        ["code", "what failed", "reports"], (t) => [typeCode(t), typeName(t)]);
  const mirrorColors = new Map([["", grey], ["1", color(0)], ["2", color(2)], ["3", color(3)]]);
  const mirrorName = (m) => m === "" ? "mirror unknown" : "mirror " + m;
  daily("errors-mirror-panel", "errors-mirror", n.errors.byMirror, "mirror", mirrorName,
        (m) => mirrorColors.get(m) || color(5), "bottom",
        "errors-mirror-table", ["mirror", "reports"], (m) => [mirrorName(m)]);

  // Installation time and download speed.
  const timesTable = byId("times-table");
  headRow(timesTable, ["measure", "counted", "p50", "p90", "p99"], 1);
  [[n.installationSeconds, "Installation time",
    "from a device's first Install to its Ready2Play, on the receiver's clock, pauses and " +
    "restarts included", " devices", duration],
   [n.runSecondsAtFinish, "Installer's timer at finish",
    "the last run only: it starts anew with each Continue or restart", " reports", duration],
   [n.downloadSpeedKB, "Download speed", "average over the whole download (reports at 100 %)",
    " reports", (v) => count(v) + " KB/s"]].forEach(([p, name, explain, unit, format]) => {
    const r = timesTable.insertRow();
    const c = cell(r, name, { text: true });
    const e = document.createElement("span");
    e.className = "explain";
    e.textContent = explain;
    c.appendChild(e);
    cell(r, count(p.count) + unit);
    [p.p50, p.p90, p.p99].forEach((v) => cell(r, p.count > 0 ? format(v) : "–"));
  });

  // Systems.
  if (n.systems.length === 0) none("systems-panel");
  else {
    const systems = n.systems.slice().sort((a, b) => b.devices - a.devices);
    byId("systems").parentElement.style.height = Math.max(120, 40 + 28 * systems.length) + "px";
    draw("systems", {
      type: "bar",
      data: {
        labels: systems.map((s) => s.os === "" ? "(not named)" : s.os),
        datasets: [{ label: "devices", data: systems.map((s) => s.devices),
                     backgroundColor: color(0) }]
      },
      options: { indexAxis: "y", scales: { x: wholeAxis("devices") },
                 plugins: { legend: { display: false } } }
    });
  }

  // Refused reports.
  if (n.refused.byReason.length === 0) none("refused-panel");
  else {
    const table = byId("refused-table");
    headRow(table, ["reason", "reports"], 1);
    n.refused.byReason.slice().sort((a, b) => b.count - a.count).forEach((r) => {
      const row = table.insertRow();
      cell(row, r.reason, { text: true });
      cell(row, count(r.count));
    });
    const row = table.insertRow();
    cell(row, "all reasons", { text: true, head: true });
    cell(row, count(n.refused.total), { head: true });
  }
  window.enqxReportDrawn = true;
})();
</script>
</body></html>
)page";

}  // namespace enqx
