// The tick count: milliseconds of CLOCK_MONOTONIC in 32 bits, wrapping. Tests replace the source.
#pragma once

#include <cstdint>

namespace enqx {

using TickSource = uint32_t (*)();

uint32_t GetTickCount();

// Replaces the tick source for the whole process; nullptr restores the monotonic clock.
void SetTickSource(TickSource source);

}  // namespace enqx
