/*
 * Delivers debug lines to a process-wide replaceable sink, falling back to syslog when none is
 * set.
 */
#include "platform/debug_output.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace enqx {
namespace {

std::mutex sinkLock;
DebugSink sink;

}  // namespace

void OutputDebugText(std::string_view line) {
    // The lock is held across the sink call, so the sink sees one line at a time.
    std::lock_guard guard(sinkLock);
    if (sink) {
        sink(line);
        return;
    }
    // The copy gives syslog the NUL-terminated string that a view does not have.
    const std::string text(line);
    ::syslog(LOG_DEBUG, "%s", text.c_str());
}

void SetDebugSink(DebugSink replacement) {
    std::lock_guard guard(sinkLock);
    sink = std::move(replacement);
}

}  // namespace enqx
