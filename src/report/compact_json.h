// The one JSON writer of reports: compact, members in byte-wise key order, non-ASCII text and
// control characters written as \u escapes, so the text is plain ASCII and always valid JSON.
#pragma once

#include <json/value.h>

#include <string>

namespace enqx {

// The value's text, without a final newline.
std::string CompactJson(const Json::Value& value);

}  // namespace enqx
