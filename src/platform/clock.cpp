/*
 * Gives millisecond ticks from a replaceable source, by default the monotonic clock.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace enqx {
namespace {

uint32_t MonotonicTicks() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps only the low 32 bits of the milliseconds, so the count wraps after 2^32 ms.
    return static_cast<uint32_t>(ms);
}

std::atomic<TickSource> tickSource{&MonotonicTicks};

}  // namespace

uint32_t GetTickCount() {
    return tickSource.load(std::memory_order_acquire)();
}

void SetTickSource(TickSource source) {
    // A null source restores the monotonic clock.
    tickSource.store(source ? source : &MonotonicTicks, std::memory_order_release);
}

}  // namespace enqx
