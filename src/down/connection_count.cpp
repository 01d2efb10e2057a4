#include "down/connection_count.h"

#include <algorithm>

namespace enqx {

ConnectionCount::ConnectionCount(int start, int cap)
    : cap_(std::max(1, cap)), wanted_(std::clamp(start, 1, std::max(1, cap))) {}

int ConnectionCount::Sample(double speed) {
    if (added_ > 0) {
        // The window after a step: the step stays only when it paid, and the next one follows
        // at once.
        const bool paid = speed >= before_ * (1 + kGain);
        if (!paid) {
            wanted_ = std::max(1, wanted_ - added_);
            hold_ = kHoldWindows;
        }
        added_ = 0;
        if (!paid)
            return wanted_;
    }
    if (hold_ > 0) {
        --hold_;
        return wanted_;
    }
    if (wanted_ < cap_ && speed > 0) {
        before_ = speed;
        added_ = std::min(wanted_, cap_ - wanted_);
        wanted_ += added_;
    }
    return wanted_;
}

}  // namespace enqx
