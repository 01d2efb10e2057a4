// A flag that asks workers to give up: 0 lets them run, any other value stops them. Written by the
// stop operations (or a segment pre-emption), read without lock by every worker.
#pragma once

#include <atomic>
#include <cstdint>

namespace enqx {

using StopFlag = std::atomic<int32_t>;

}  // namespace enqx
