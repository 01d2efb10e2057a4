#include "down/rate_limit.h"

#include <algorithm>
#include <thread>

namespace enqx {
namespace {

// The bucket holds at most a quarter second of data, so a pause is not followed by a burst.
constexpr double kBurstSeconds = 0.25;
// A waiting transfer looks at its stop flag at least this often.
constexpr auto kLongestWait = std::chrono::milliseconds(50);

}  // namespace

RateLimit::RateLimit(uint64_t bytesPerSecond) : rate_(bytesPerSecond) {}

void RateLimit::SetRate(uint64_t bytesPerSecond) {
    std::lock_guard guard(lock_);
    RefillLocked(Clock::now());
    rate_ = bytesPerSecond;
}

uint64_t RateLimit::rate() const {
    std::lock_guard guard(lock_);
    return rate_;
}

void RateLimit::RefillLocked(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    if (rate_ == 0) {
        tokens_ = 0;
        return;
    }
    const double burst = static_cast<double>(rate_) * kBurstSeconds;
    tokens_ = std::min(burst, tokens_ + seconds * static_cast<double>(rate_));
}

bool RateLimit::Take(uint64_t bytes, const StopFlag* stop) {
    std::chrono::duration<double> wait{0};
    {
        std::lock_guard guard(lock_);
        RefillLocked(Clock::now());
        if (rate_ == 0)
            return true;
        // Taken at once, paid for by waiting: later takers queue behind this one's debt.
        tokens_ -= static_cast<double>(bytes);
        if (tokens_ < 0)
            wait = std::chrono::duration<double>(-tokens_ / static_cast<double>(rate_));
    }
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
    while (Clock::now() < until) {
        if (stop && stop->load(std::memory_order_relaxed) != 0)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), kLongestWait));
    }
    return !(stop && stop->load(std::memory_order_relaxed) != 0);
}

}  // namespace enqx
