#include "down/connection_count.h"

#include <algorithm>

namespace enqx {

ConnectionCount::ConnectionCount(int start, int cap)
    : cap_(std::max(1, cap)), wanted_(std::clamp(start, 1, std::max(1, cap))) {}

int ConnectionCount::Sample(double speed) {
    if (before_ > 0) {
        // The window after a connection was added: keep it only when it paid.
        if (speed < before_ * (1 + kGain)) {
            wanted_ = std::max(1, wanted_ - 1);
            hold_ = kHoldWindows;
        }
        before_ = 0;
        return wanted_;
    }
    if (hold_ > 0) {
        --hold_;
        return wanted_;
    }
    if (wanted_ < cap_ && speed > 0) {
        before_ = speed;
        ++wanted_;
    }
    return wanted_;
}

}  // namespace enqx
