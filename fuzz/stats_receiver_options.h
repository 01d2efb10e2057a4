// The receiver settings the statistics targets judge reports with.
#pragma once

#include "stats_receiver.h"

namespace enqx::fuzz {

// MD5 of the key + "1700000000" + secret is E7D4B1D047CC392264E7E90AA39B13EC, so the sign of a
// report stamped 1700000000 is "047CC3".
inline StatsReceiverOptions FuzzReceiverOptions() {
    StatsReceiverOptions options;
    options.settings = {"http://127.0.0.1:1/pc/event", "0123456789ABCDEF0123456789ABCDEF",
                        "FEDCBA9876543210FEDCBA9876543210", 7};
    return options;
}

inline constexpr uint32_t kFuzzNow = 1700000000;

}  // namespace enqx::fuzz
