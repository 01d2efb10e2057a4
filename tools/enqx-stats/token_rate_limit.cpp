#include "token_rate_limit.h"

#include <cstdlib>

namespace enqx {

TokenRateLimit::TokenRateLimit(uint32_t limit, uint32_t windowSeconds)
    : limit_(limit), windowSeconds_(windowSeconds) {}

bool TokenRateLimit::Allow(uint32_t address, uint32_t stamp, uint32_t now) {
    // Tokens outside the window are refused before they get here; their counts are dropped once
    // a second.
    if (now != lastSweep_) {
        lastSweep_ = now;
        std::erase_if(counts_, [&](const auto& entry) {
            const uint32_t entryStamp = static_cast<uint32_t>(entry.first);
            return std::abs(static_cast<int64_t>(static_cast<int32_t>(entryStamp - now))) >
                   static_cast<int64_t>(windowSeconds_);
        });
    }
    uint32_t& count = counts_[static_cast<uint64_t>(address) << 32 | stamp];
    if (count >= limit_)
        return false;
    ++count;
    return true;
}

}  // namespace enqx
