// One download engine: its hooks (log, console, ticks), the task registry and its lock, the
// block-log lock, the readiness flag, the random generator and the id counters, and the four
// operations. Its owner (the controller, a tool, a test) creates it and passes it to whatever
// downloads; engines share nothing, so several can run tasks side by side in one process.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "down/down_log.h"
#include "down/down_progress.h"
#include "down/rate_limit.h"
#include "down/segment_settings.h"
#include "platform/content_sink.h"
#include "platform/message.h"

namespace enqx {

class CDownBase;

// Where an engine's text goes and where it reads its ticks; an empty hook takes the default.
struct EngineHooks {
    LogSink log;                      // default: the platform's debug output (syslog)
    ConsoleSink console;              // default: standard output / standard error
    std::function<uint32_t()> ticks;  // default: milliseconds of the monotonic clock, 32 bits
    // A speed cap shared with other engines; null: none.
    std::shared_ptr<RateLimit> rateLimit;
    // Followers of the files that libcurl tasks write (their digests as the bytes arrive); empty:
    // none.
    ContentSinkFactory contentSinks;
    // The most bytes a libcurl download may store for a file of this name, whatever its server
    // announces: a file announced longer is a failed transfer of that server and nothing of it is
    // written. Nothing (or an empty hook): the announced size is the only bound.
    std::function<std::optional<int64_t>(const std::string& fileName)> sizeLimit;
    // A libcurl transfer that moves no byte for this long has failed (a stalled mirror); tests
    // shorten it so a silent server costs them little.
    std::chrono::seconds lowSpeedTime{10};
    // Large files over several connections and mirrors at once; by default one connection.
    SegmentSettings segments{};
};

class Engine {
  public:
    explicit Engine(EngineHooks hooks = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The operations, with the contracts of NN_Down_n1, NN_Down_nn, NN_Stop and New_Stop
    // (down/exports.h).
    int32_t DownN1(const char* urlList, const char* directory, WindowHandle window, int32_t taskId,
                   int32_t period);
    int32_t DownNN(const char* urlList, const char* directory, WindowHandle window, int32_t taskId,
                   int32_t period);
    int32_t Stop(int32_t taskId);
    int32_t StopAll();

    // One log line "MM-DD hh:mm:ss\t\t" + message (cut to 1023 bytes), no newline added.
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Console text without prefix (cut to 1023 bytes).
    void Out(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void Err(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The tick count in milliseconds, wrapping at 32 bits.
    uint32_t Ticks() const;
    // The speed cap of this engine's libcurl transfers; null when there is none.
    RateLimit* rateLimit() const { return hooks_.rateLimit.get(); }
    const ContentSinkFactory& contentSinks() const { return hooks_.contentSinks; }
    long lowSpeedSeconds() const { return static_cast<long>(hooks_.lowSpeedTime.count()); }
    const SegmentSettings& segments() const { return hooks_.segments; }
    // The console hook, for work of this engine's owner that writes console text of its own
    // (unpacking the package as it downloads); empty: the standard streams.
    const ConsoleSink& console() const { return hooks_.console; }
    // The bound of the sizeLimit hook for a file name; nothing when there is none.
    std::optional<int64_t> SizeLimit(const std::string& fileName) const {
        return hooks_.sizeLimit ? hooks_.sizeLimit(fileName) : std::nullopt;
    }
    // The HTTP client's log, forwarding to Log.
    const NetLog& netLog() const { return netLog_; }

    // True when the network can be used (always on Linux; tests turn it off).
    std::atomic<bool> ready{true};

    // The running tasks in registration order. Holding a task by shared pointer lets a stop
    // operation wait on it after its runner has removed it from the registry.
    std::mutex registryLock;
    std::list<std::shared_ptr<CDownBase>> taskRegistry;  // guarded by registryLock

    void Register(const std::shared_ptr<CDownBase>& task);
    // Removes the task; false when it was not registered.
    bool Unregister(const CDownBase* task);

    // Serialises every create, load and record rewrite of any block log of this engine.
    std::mutex blockLogLock;

    // A uniformly chosen number in [0, bound); bound must be positive.
    int Random(int bound);

    // Counters of the items and segments this engine made, the first being 1.
    int32_t NextItemId() { return ++itemIds_; }
    int32_t NextSegmentId() { return ++segmentIds_; }

    // Keeps a copy of a segmented task's final report, which is posted and so must outlive the
    // task until the window has read it. The copies live in a ring: a slot is used again only
    // after that many later segmented tasks have ended, long after any window handled the
    // message, and the store never grows with the number of tasks.
    DownProgress* KeepFinalReport(const DownProgress& report);

  private:
    static constexpr size_t kFinalReportSlots = 64;

    void WriteConsole(ConsoleStream stream, const char* format, va_list args) const;

    const EngineHooks hooks_;
    mutable std::mutex consoleLock_;  // one console text at a time
    const DownNetLog netLog_{*this};
    std::mutex randomLock_;
    std::mt19937 random_;  // guarded by randomLock_; seeded once from the time of day
    std::atomic<int32_t> itemIds_{0};
    std::atomic<int32_t> segmentIds_{0};
    std::mutex finalReportsLock_;
    std::array<DownProgress, kFinalReportSlots> finalReports_;  // guarded by finalReportsLock_
    size_t nextFinalReport_ = 0;                                // guarded by finalReportsLock_
};

}  // namespace enqx
