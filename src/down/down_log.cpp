/*
 * Formats the engine's text channels: log lines get a local-time prefix, console text gets none,
 * and both cut the message to a fixed buffer. The HTTP client's messages go to the engine's log
 * unchanged.
 */
#include "down/down_log.h"

#include <cstdio>
#include <ctime>

#include "down/engine.h"

namespace enqx {
namespace {

constexpr size_t kMessageCapacity = 1024;

}  // namespace

std::string FormatLogLine(const char* format, va_list args) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char prefix[64];
    // tm_mon counts from 0, hence the +1: 9 March 14:05:07 gives "03-09 14:05:07\t\t".
    std::snprintf(prefix, sizeof prefix, "%02d-%02d %02d:%02d:%02d\t\t", local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line(prefix);
    line += FormatConsoleText(format, args);
    return line;
}

std::string FormatConsoleText(const char* format, va_list args) {
    char text[kMessageCapacity];  // vsnprintf cuts a longer text to 1023 bytes
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

void DownNetLog::Write(std::string_view message) const {
    // "%.*s" with the view's length prints exactly its bytes, since a string_view need not end in
    // a zero and any '%' in it must not be read as a format.
    engine_.Log("%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace enqx
