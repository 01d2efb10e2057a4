/*
 * Provides the engine's shared services: log and console text routed to the hooks or their
 * defaults, the tick source, the task registry, the ring of kept final reports and the random
 * generator. Each shared piece has its own mutex, so worker threads may call these at once.
 * Console text is formatted before the console lock is taken, so the lock covers only the write.
 */
#include "down/engine.h"

#include <time.h>

#include <algorithm>
#include <chrono>

#include "down/down_base.h"
#include "platform/debug_output.h"

namespace enqx {
namespace {

// The microsecond count since the epoch is cut to its low 32 bits; a seed needs only the
// variation, not the full value.
uint32_t TimeOfDaySeed() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

uint32_t MonotonicTicks() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

}  // namespace

Engine::Engine(EngineHooks hooks) : hooks_(std::move(hooks)), random_(TimeOfDaySeed()) {}

void Engine::Log(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::string line = FormatLogLine(format, args);
    va_end(args);
    if (hooks_.log)
        hooks_.log(line);
    else
        OutputDebugText(line);
}

void Engine::Out(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    WriteConsole(ConsoleStream::Out, format, args);
    va_end(args);
}

void Engine::Err(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    WriteConsole(ConsoleStream::Err, format, args);
    va_end(args);
}

// Holding consoleLock_ for the write alone keeps texts from several threads from interleaving.
void Engine::WriteConsole(ConsoleStream stream, const char* format, va_list args) const {
    const std::string text = FormatConsoleText(format, args);
    std::lock_guard guard(consoleLock_);
    enqx::WriteConsole(hooks_.console, stream, text);
}

uint32_t Engine::Ticks() const {
    return hooks_.ticks ? hooks_.ticks() : MonotonicTicks();
}

void Engine::Register(const std::shared_ptr<CDownBase>& task) {
    std::lock_guard guard(registryLock);
    taskRegistry.push_back(task);
}

// Matches by address and erases only the first match.
bool Engine::Unregister(const CDownBase* task) {
    std::lock_guard guard(registryLock);
    const auto found = std::find_if(taskRegistry.begin(), taskRegistry.end(),
                                    [task](const auto& entry) { return entry.get() == task; });
    if (found == taskRegistry.end())
        return false;
    taskRegistry.erase(found);
    return true;
}

// Each call takes the next slot and returns its address. With 64 slots, the 65th report kept
// overwrites the slot of the first.
DownProgress* Engine::KeepFinalReport(const DownProgress& report) {
    std::lock_guard guard(finalReportsLock_);
    DownProgress& slot = finalReports_[nextFinalReport_];
    nextFinalReport_ = (nextFinalReport_ + 1) % finalReports_.size();
    slot = report;
    return &slot;
}

int Engine::Random(int bound) {
    std::lock_guard guard(randomLock_);
    // The distribution covers [0, bound - 1], so a bound of 1 always yields 0.
    return std::uniform_int_distribution<int>(0, bound - 1)(random_);
}

}  // namespace enqx
