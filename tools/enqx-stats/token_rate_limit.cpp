#include "token_rate_limit.h"

#include <cstdlib>

namespace enqx {

TokenRateLimit::TokenRateLimit(uint32_t limit, uint32_t windowSeconds)
    : limit_(limit), windowSeconds_(windowSeconds) {}

bool TokenRateLimit::Allow(uint32_t stamp, uint32_t now) {
    // Only tokens inside the window reach this point, so there are at most 2 * window + 1 of
    // them at once; older ones are dropped when the map has grown past that.
    if (counts_.size() > 2 * static_cast<size_t>(windowSeconds_) + 1) {
        std::erase_if(counts_, [&](const auto& entry) {
            return std::abs(static_cast<int64_t>(static_cast<int32_t>(entry.first - now))) >
                   static_cast<int64_t>(windowSeconds_);
        });
    }
    uint32_t& count = counts_[stamp];
    if (count >= limit_)
        return false;
    ++count;
    return true;
}

}  // namespace enqx
