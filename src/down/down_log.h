// The engine's two text channels: the diagnostic log (debugger output, with a time prefix) and the
// console (standard output and standard error, no prefix) used by the libcurl downloader.
#pragma once

#include <functional>
#include <string_view>

#include "http/net_log.h"

namespace enqx {

// One line "MM-DD hh:mm:ss\t\t" + message to the debugger output; the message is cut to 1023
// bytes. No newline is added. Safe from any thread.
void DownLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The HTTP client's messages, each written with DownLog.
class DownNetLog final : public NetLog {
  public:
    void Write(std::string_view message) const override;
};

enum class ConsoleStream { Out, Err };

// Formatted text to standard output / standard error (or to the console sink), no prefix.
void ConsoleOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleErr(const char* format, ...) __attribute__((format(printf, 1, 2)));

using ConsoleSink = std::function<void(ConsoleStream stream, std::string_view text)>;

// Replaces where console text goes, for the whole process; an empty sink restores the standard
// streams. The sink may be called from any thread.
void SetConsoleSink(ConsoleSink sink);

}  // namespace enqx
