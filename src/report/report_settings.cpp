/*
 * Parses the [report] section of a profile text into ReportSettings, checking keys in a fixed
 * order and stopping at the first that fails. Fail writes only the key's name into the optional
 * `problem` and returns nothing, so a caller learns which key is wrong without ever seeing the
 * value.
 */
#include "report/report_settings.h"

#include <charconv>

#include "platform/ini.h"

namespace enqx {
namespace {

constexpr std::string_view kSection = "report";

bool IsUpperHex32(std::string_view text) {
    // Lower-case hex fails as well as any length other than 32.
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::optional<ReportSettings> Fail(std::string* problem, std::string_view key) {
    if (problem)
        *problem = std::string(key);
    return std::nullopt;
}

}  // namespace

std::optional<ReportSettings> ParseReportSettings(std::string_view profileText,
                                                  std::string* problem) {
    ReportSettings settings;
    settings.endpoint = ReadProfileStringFromText(profileText, kSection, "endpoint");
    // Reports travel over the plain HTTP client; anything else could never be delivered.
    if (settings.endpoint.rfind("http://", 0) != 0 || settings.endpoint.size() <= 7)
        return Fail(problem, "endpoint");
    settings.appKey = ReadProfileStringFromText(profileText, kSection, "appkey");
    if (!IsUpperHex32(settings.appKey))
        return Fail(problem, "appkey");
    settings.secret = ReadProfileStringFromText(profileText, kSection, "secret");
    if (!IsUpperHex32(settings.secret))
        return Fail(problem, "secret");
    const std::string pos = ReadProfileStringFromText(profileText, kSection, "signpos");
    const auto [end, error] =
        std::from_chars(pos.data(), pos.data() + pos.size(), settings.signPos);
    // The whole text must be one decimal number. It must also leave room for the six signature
    // characters within the 32-character digest, so 0 to 26 pass. "7x", "-1" and "27" fail, as
    // does an empty value.
    if (pos.empty() || error != std::errc() || end != pos.data() + pos.size() ||
        settings.signPos < 0 || settings.signPos > 32 - kSignLength)
        return Fail(problem, "signpos");
    return settings;
}

}  // namespace enqx
