/*
 * Installs a debug sink that appends each line to a mutex-guarded list while the capture lives;
 * tests then copy the list or search it for a fragment.
 */
#include "support/debug_capture.h"

#include "platform/debug_output.h"

namespace enqx::test {

DebugCapture::DebugCapture() {
    SetDebugSink([this](std::string_view line) {
        std::lock_guard guard(lock_);
        lines_.emplace_back(line);
    });
}

DebugCapture::~DebugCapture() {
    // Replaces the sink with an empty one, since the installed lambda captures this.
    SetDebugSink({});
}

std::vector<std::string> DebugCapture::lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

bool DebugCapture::Contains(const std::string& fragment) const {
    std::lock_guard guard(lock_);
    for (const std::string& line : lines_) {
        if (line.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace enqx::test
