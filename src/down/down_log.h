// The text channels of an engine: the diagnostic log (one line with a time prefix each) and the
// console (standard output and standard error, no prefix) used by the libcurl downloader. The
// engine writes through its hooks; this file holds the types and the line formats.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

#include "http/net_log.h"
#include "platform/console_sink.h"

namespace enqx {

class Engine;

using LogSink = std::function<void(std::string_view line)>;

// "MM-DD hh:mm:ss\t\t" (local time) + the formatted message cut to 1023 bytes; no newline added.
std::string FormatLogLine(const char* format, va_list args);

// The formatted text cut to 1023 bytes.
std::string FormatConsoleText(const char* format, va_list args);

// The HTTP client's messages, each written to the engine's log.
class DownNetLog final : public NetLog {
  public:
    explicit DownNetLog(const Engine& engine) : engine_(engine) {}
    void Write(std::string_view message) const override;

  private:
    const Engine& engine_;
};

}  // namespace enqx
