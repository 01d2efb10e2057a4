/*
 * Builds the texts of an event report: the event name, a JSON body of the non-empty figures plus
 * the device id, and a token signed with a slice of the MD5 of key, time stamp and secret. Both
 * JSON texts end with a newline.
 */
#include "report/event_json.h"

#include <array>
#include <ctime>

#include "platform/text.h"
#include "report/compact_json.h"
#include "report/identification.h"
#include "report/md5.h"

namespace enqx {

std::string EventName(int eventId) {
    static constexpr std::array<std::string_view, 11> kNames = {
        "Downloaded", "Install",    "Quit",     "Play",       "LaunchDler", "Pause",
        "Continue",   "Ready2Play", "Md5Check", "Decompress", "Error"};
    // Ids are 1-based: id 5 picks kNames[4], "LaunchDler".
    if (eventId < 1 || eventId > static_cast<int>(kNames.size()))
        return {};
    return std::string(kNames[static_cast<size_t>(eventId - 1)]);
}

std::string BuildEventJson(int eventId, const EventFigures& figures, std::string_view deviceId) {
    Json::Value root(Json::objectValue);
    Json::Value values(Json::objectValue);
    for (const auto& [name, value] : figures) {
        // EventValue is still written, as an empty object, when every figure is empty.
        if (!value.empty())
            values[name] = value;
    }
    root["EventValue"] = values;
    root["DeviceID"] = std::string(deviceId);
    root["eventID"] = EventName(eventId);
    return CompactJson(root) + "\n";
}

std::string BuildEventJson(int eventId, const EventFigures& figures) {
    return BuildEventJson(eventId, figures, Utf16ToUtf8(GetDeviceId()));
}

std::string ReportSign(const ReportSettings& settings, std::string_view timeStamp) {
    const std::string signed_text = settings.appKey + std::string(timeStamp) + settings.secret;
    const std::string digest = Utf16ToUtf8(MD5HexText(signed_text));
    // When the digest cannot hold kSignLength characters from signPos, the sign is empty rather
    // than short.
    if (digest.size() < static_cast<size_t>(settings.signPos + kSignLength))
        return {};
    return digest.substr(static_cast<size_t>(settings.signPos), kSignLength);
}

std::string BuildToken(const ReportSettings& settings, uint32_t unixSeconds) {
    // The decimal text that is signed is also the one sent.
    const std::string timeStamp = std::to_string(unixSeconds);
    Json::Value token(Json::objectValue);
    token["AppKey"] = settings.appKey;
    token["Sign"] = ReportSign(settings, timeStamp);
    token["TimeStamp"] = timeStamp;
    return CompactJson(token) + "\n";
}

std::string BuildToken(const ReportSettings& settings) {
    return BuildToken(settings, static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace enqx
