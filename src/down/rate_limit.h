// A speed cap shared by every transfer that holds it: a token bucket refilled at the set rate,
// from which each transfer takes the bytes it has received before it stores them. The rate can be
// changed while transfers run; 0 means no cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/stop_flag.h"

namespace enqx {

class RateLimit {
  public:
    explicit RateLimit(uint64_t bytesPerSecond = 0);

    void SetRate(uint64_t bytesPerSecond);
    uint64_t rate() const;

    // Takes `bytes` from the bucket, waiting until it holds them. Returns false, at once or
    // within a moment, when `stop` (may be null) is set.
    bool Take(uint64_t bytes, const StopFlag* stop);

  private:
    using Clock = std::chrono::steady_clock;
    void RefillLocked(Clock::time_point now);

    mutable std::mutex lock_;
    uint64_t rate_;      // bytes per second; 0: no cap
    double tokens_ = 0;  // bytes that may be taken now; negative when taken in advance
    Clock::time_point last_ = Clock::now();
};

}  // namespace enqx
