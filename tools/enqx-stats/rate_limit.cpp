#include "rate_limit.h"

#include <algorithm>

namespace enqx {

KeyedRateLimit::KeyedRateLimit(double perSecond, double burst)
    : perSecond_(perSecond), burst_(std::max(1.0, burst)) {}

double KeyedRateLimit::Refilled(const Bucket& bucket, int64_t nowMs) const {
    const double seconds = static_cast<double>(std::max<int64_t>(0, nowMs - bucket.atMs)) / 1000;
    return std::min(burst_, bucket.left + seconds * perSecond_);
}

void KeyedRateLimit::ForgetFull(int64_t nowMs) {
    // A full bucket is the same as no bucket: drop those, once a second at most.
    if (nowMs - lastSweepMs_ < 1000)
        return;
    lastSweepMs_ = nowMs;
    std::erase_if(buckets_,
                  [&](const auto& entry) { return Refilled(entry.second, nowMs) >= burst_; });
}

bool KeyedRateLimit::Allow(std::string_view key, int64_t nowMs) {
    ForgetFull(nowMs);
    auto [found, added] = buckets_.try_emplace(std::string(key), Bucket{burst_, nowMs});
    Bucket& bucket = found->second;
    bucket.left = Refilled(bucket, nowMs);
    bucket.atMs = nowMs;
    if (bucket.left < 1)
        return false;
    bucket.left -= 1;
    return true;
}

}  // namespace enqx
