/*
 * Parses JSON with jsoncpp in strict mode under a depth limit, then walks the whole result so that
 * any string or member name that is not valid UTF-8 rejects the input.
 */
#include "strict_json.h"

#include <json/reader.h>

#include <memory>

#include "platform/text.h"

namespace enqx {
namespace {

// Reports nest two levels; the reader refuses deeper input by throwing.
constexpr int kMaxDepth = 16;

// Recurses into objects and arrays; numbers, booleans and null pass as they are.
bool AllTextIsUtf8(const Json::Value& value) {
    if (value.isString())
        return IsValidUtf8(value.asString());
    if (value.isObject()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!IsValidUtf8(it.name()) || !AllTextIsUtf8(*it))
                return false;
        }
    } else if (value.isArray()) {
        for (const Json::Value& item : value) {
            if (!AllTextIsUtf8(item))
                return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Json::Value> ParseStrictJson(std::string_view text) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // With this limit, nesting deeper than kMaxDepth makes the reader throw, and the catch below
    // turns that into an empty result.
    builder.settings_["stackLimit"] = kMaxDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr))
            return std::nullopt;
    } catch (const Json::Exception&) {
        return std::nullopt;  // nested past the stack limit
    }
    if (!AllTextIsUtf8(value))
        return std::nullopt;
    return value;
}

}  // namespace enqx
