// Reading the JSON texts of a report (its token and its event) from outside input.
#pragma once

#include <json/value.h>

#include <optional>
#include <string_view>

namespace enqx {

// The value of `text` read strictly (one value, no comments, no duplicate keys), or nothing
// when it is malformed, nested deeper than a report ever is, or holds a name or a string that is
// not valid UTF-8 (raw bytes or an escaped lone surrogate): such text could only be stored
// altered.
std::optional<Json::Value> ParseStrictJson(std::string_view text);

}  // namespace enqx
