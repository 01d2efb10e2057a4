// The texts of an event report: the event name, the JSON body and the signature token.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "report/report_settings.h"

namespace enqx {

// Event ids; each is also the number of the progress record's section the figures come from.
enum ReportEventId : int {
    kEventDownloaded = 1,
    kEventInstall = 2,
    kEventQuit = 3,
    kEventPlay = 4,
    kEventLaunch = 5,
    kEventPause = 6,
    kEventContinue = 7,
    kEventReady2Play = 8,
    kEventMd5Check = 9,
    kEventDecompress = 10,
    kEventError = 11,
};

// The "eventID" text of an id; empty for an id outside 1..11.
std::string EventName(int eventId);

// Figure name ("version", "channelid", ...) to its UTF-8 value. Empty values are left out.
using EventFigures = std::map<std::string, std::string>;

// {"DeviceID":..,"EventValue":{..},"eventID":..} from the compact writer, keys in byte order,
// non-ASCII and control characters escaped, ending with a newline.
std::string BuildEventJson(int eventId, const EventFigures& figures, std::string_view deviceId);

// The same with this machine's device identifier, computed anew.
std::string BuildEventJson(int eventId, const EventFigures& figures);

// The six signature characters for a time stamp: MD5 of key + time stamp + secret, taken at the
// agreed position.
std::string ReportSign(const ReportSettings& settings, std::string_view timeStamp);

// {"AppKey":..,"Sign":..,"TimeStamp":".."} with a final newline, for `unixSeconds` (low 32 bits).
std::string BuildToken(const ReportSettings& settings, uint32_t unixSeconds);

// The same for the current time.
std::string BuildToken(const ReportSettings& settings);

}  // namespace enqx
