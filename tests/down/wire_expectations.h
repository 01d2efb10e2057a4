// Expectations shared by the engine's tests: the request bytes on the wire and the log lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "down/down_log.h"
#include "support/debug_capture.h"
#include "support/http_wire.h"

namespace enqx::test {

// The diagnostic log lines without their time prefix.
inline std::vector<std::string> Messages(const DebugCapture& capture) {
    std::vector<std::string> out;
    for (const std::string& line : capture.lines())
        out.push_back(line.substr(line.find("\t\t") + 2));
    return out;
}

// Collects the engine's console text (standard output and error) while it lives.
class ConsoleCapture {
  public:
    ConsoleCapture() {
        SetConsoleSink([this](ConsoleStream stream, std::string_view text) {
            std::lock_guard guard(lock_);
            (stream == ConsoleStream::Out ? out_ : err_) += text;
        });
    }
    ~ConsoleCapture() { SetConsoleSink({}); }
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

}  // namespace enqx::test
