// The report page's own markup, style and drawing script, around the numbers' data block and
// the built-in Chart.js.
#pragma once

#include <string_view>

namespace enqx {

// Up to the opening of the data block.
extern const std::string_view kReportPageHead;
// Between the data block and Chart.js.
extern const std::string_view kReportPageBeforeChartJs;
// After Chart.js: the script that draws the page from the data block, and the page's end.
extern const std::string_view kReportPageTail;

}  // namespace enqx
