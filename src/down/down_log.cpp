#include "down/down_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/debug_output.h"

namespace enqx {
namespace {

constexpr size_t kMessageCapacity = 1024;

std::mutex consoleLock;
ConsoleSink consoleSink;

void WriteConsole(ConsoleStream stream, const char* format, va_list args) {
    char text[kMessageCapacity];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard guard(consoleLock);
    if (consoleSink) {
        consoleSink(stream, text);
        return;
    }
    std::FILE* out = stream == ConsoleStream::Out ? stdout : stderr;
    std::fputs(text, out);
    std::fflush(out);
}

}  // namespace

void DownLog(const char* format, ...) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%02d-%02d %02d:%02d:%02d\t\t", local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

    char message[kMessageCapacity];  // vsnprintf cuts a longer message to 1023 bytes
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::string line(prefix);
    line += message;
    OutputDebugText(line);
}

void DownNetLog::Write(std::string_view message) const {
    DownLog("%.*s", static_cast<int>(message.size()), message.data());
}

void ConsoleOut(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteConsole(ConsoleStream::Out, format, args);
    va_end(args);
}

void ConsoleErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteConsole(ConsoleStream::Err, format, args);
    va_end(args);
}

void SetConsoleSink(ConsoleSink sink) {
    std::lock_guard guard(consoleLock);
    consoleSink = std::move(sink);
}

}  // namespace enqx
