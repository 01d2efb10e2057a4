// Kept apart from the parser so that tools can parse a settings file without linking the
// program's built-in resources.
#include "platform/resources.h"
#include "report/report_settings.h"

namespace enqx {

std::optional<ReportSettings> LoadReportSettings() {
    const std::optional<std::string_view> text = LoadResource("CFG", 1);
    if (!text)
        return std::nullopt;
    return ParseReportSettings(*text);
}

}  // namespace enqx
