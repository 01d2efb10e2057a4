// A rate limit per key (a device, a peer address): each key may spend `burst` reports at once
// and regains `perSecond` of them every second (a token bucket). Keys whose bucket has filled up
// again are forgotten, so the table holds only the keys that were busy lately.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace enqx {

class KeyedRateLimit {
  public:
    KeyedRateLimit(double perSecond, double burst);

    // Spends one report of `key` at `nowMs` (a monotonic clock in milliseconds); false when the
    // key has none left.
    bool Allow(std::string_view key, int64_t nowMs);

    size_t keys() const { return buckets_.size(); }

  private:
    struct Bucket {
        double left = 0;  // reports the key may still send now
        int64_t atMs = 0;
    };
    double Refilled(const Bucket& bucket, int64_t nowMs) const;
    void ForgetFull(int64_t nowMs);

    double perSecond_;
    double burst_;
    std::unordered_map<std::string, Bucket> buckets_;
    int64_t lastSweepMs_ = 0;
};

}  // namespace enqx
