#include "event_row.h"

#include <openssl/evp.h>

#include "report/compact_json.h"

namespace enqx {
namespace {

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace

int64_t FullTime(uint32_t stamp, int64_t now) {
    return now + static_cast<int32_t>(stamp - static_cast<uint32_t>(now));
}

EventRow MakeEventRow(const Json::Value& event, uint32_t stamp, int64_t now) {
    EventRow row;
    row.reportedAt = FullTime(stamp, now);
    row.receivedAt = now;
    row.line = CompactJson(event);
    // The token signs only the key, the time and the secret; what identifies one report is its
    // time stamp together with its event, so a replay or a retry maps to the same identity.
    row.identity = Sha256Hex(std::to_string(stamp) + "\n" + row.line);
    row.device = event["DeviceID"].asString();
    row.event = event["eventID"].asString();
    const Json::Value& values = event["EventValue"];
    const auto text = [&](const char* key) {
        const Json::Value* value = values.find(key, key + std::char_traits<char>::length(key));
        return value ? value->asString() : std::string();
    };
    row.channel = text("channelid");
    row.version = text("version");
    row.os = text("os");
    row.cdn = text("CDN");
    row.errorType = text("errortype");
    row.downloaded = text("downloaded");
    row.speed = text("averagespeed");
    row.elapsed = text("time");
    return row;
}

}  // namespace enqx
