// The debugger output channel: syslog (LOG_DEBUG) unless a sink replaces it.
#pragma once

#include <functional>
#include <string_view>

namespace enqx {

using DebugSink = std::function<void(std::string_view line)>;

void OutputDebugText(std::string_view line);

// Replaces the sink for the whole process; an empty sink restores syslog. The sink may be called
// from any thread, one line at a time.
void SetDebugSink(DebugSink sink);

}  // namespace enqx
