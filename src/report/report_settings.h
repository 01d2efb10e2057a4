// The statistics settings of the build profile: where reports go and how they are signed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace enqx {

struct ReportSettings {
    std::string endpoint;  // "http://host[:port]/pc/event"
    std::string appKey;    // 32 upper-case hexadecimal characters, sent with every report
    std::string secret;    // 32 upper-case hexadecimal characters, never sent nor logged
    int signPos = 0;       // first of the six digest characters that form the signature
};

// Length of the signature taken from the 32-character digest text.
constexpr int kSignLength = 6;

// Reads section [report] (endpoint, appkey, secret, signpos) of a profile text. Nothing when a
// value is missing or malformed; `problem` then names the offending key (never its value).
std::optional<ReportSettings> ParseReportSettings(std::string_view profileText,
                                                  std::string* problem = nullptr);

// The settings built into the program (resource "CFG" 1), or nothing when they are missing or
// malformed; reports are then not sent.
std::optional<ReportSettings> LoadReportSettings();

}  // namespace enqx
