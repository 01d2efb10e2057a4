// Checking the "_KW_TOKEN_" header of a report against the operator's key and secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/report_settings.h"

namespace enqx {

// Nothing when the token is {"AppKey","Sign","TimeStamp"} with our key, a time stamp within
// `windowSeconds` of `now` (both low 32 bits of Unix seconds) and the six digest characters of
// key + time stamp + secret at the agreed position; otherwise the reason for refusing it. The
// digest is computed here with OpenSSL, independently of the installer's own MD5. An accepted
// token's time stamp goes to `stamp` when given.
std::optional<std::string> TokenProblem(std::string_view token, const ReportSettings& settings,
                                        uint32_t now, uint32_t windowSeconds,
                                        uint32_t* stamp = nullptr);

}  // namespace enqx
