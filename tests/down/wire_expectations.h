// Expectations shared by the engine's tests: the request bytes on the wire and the log lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "down/engine.h"
#include "support/http_wire.h"

namespace enqx::test {

// Collects the lines an engine writes to its log.
class LogCapture {
  public:
    LogSink sink() {
        return [this](std::string_view line) {
            std::lock_guard guard(lock_);
            lines_.emplace_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool Contains(const std::string& fragment) const {
        for (const std::string& line : lines()) {
            if (line.find(fragment) != std::string::npos)
                return true;
        }
        return false;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// The diagnostic log lines without their time prefix.
inline std::vector<std::string> Messages(const LogCapture& capture) {
    std::vector<std::string> out;
    for (const std::string& line : capture.lines())
        out.push_back(line.substr(line.find("\t\t") + 2));
    return out;
}

// Collects an engine's console text (standard output and error).
class ConsoleCapture {
  public:
    ConsoleSink sink() {
        return [this](ConsoleStream stream, std::string_view text) {
            std::lock_guard guard(lock_);
            (stream == ConsoleStream::Out ? out_ : err_) += text;
        };
    }
    std::string out() const {
        std::lock_guard guard(lock_);
        return out_;
    }
    std::string err() const {
        std::lock_guard guard(lock_);
        return err_;
    }

  private:
    mutable std::mutex lock_;
    std::string out_;
    std::string err_;
};

// Hooks that record an engine's log and console; ticks from the monotonic clock unless given.
inline EngineHooks Recording(LogCapture& log, ConsoleCapture& console,
                             std::function<uint32_t()> ticks = {}) {
    return {log.sink(), console.sink(), std::move(ticks), nullptr, {}, {}};
}

}  // namespace enqx::test
