// The report's two forms: JSON for other tools, and a self-contained HTML page whose charts are
// drawn offline by the Chart.js built into this program.
#pragma once

#include <json/value.h>

#include <string>
#include <string_view>

#include "report_numbers.h"

namespace enqx {

Json::Value ReportJson(const ReportNumbers& numbers);

// The page: the numbers as JSON in a data block and the script that draws every chart and table
// from them (texts enter the page only through textContent, never as markup).
std::string ReportHtml(const ReportNumbers& numbers);

// Chart.js as built in (Debian's libjs-chart.js).
std::string_view ChartJsSource();

}  // namespace enqx
