/*
 * Writes the value through jsoncpp with no indentation, no comments and non-ASCII escaped.
 */
#include "report/compact_json.h"

#include <json/writer.h>

namespace enqx {

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = false;
    return Json::writeString(builder, value);
}

}  // namespace enqx
