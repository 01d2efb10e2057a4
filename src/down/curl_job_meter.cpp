/*
 * Keeps a libcurl job's meter: UpdateJobMeter turns bytes since the last sample into bytes per
 * millisecond at most every two seconds, and WriteJobPercent prints a console line only when the
 * whole percentage changes.
 */
#include "down/curl_job_meter.h"

#include "down/curl_job.h"
#include "down/engine.h"

namespace enqx {

bool UpdateJobMeter(CurlTransfer& job, int64_t current) {
    const uint32_t now = job.engine.Ticks();
    // Unsigned subtraction keeps elapsed right across a tick wraparound.
    const uint32_t elapsed = now - job.speedTick;
    if (elapsed <= 2000)
        return false;
    const uint64_t done = static_cast<uint64_t>(current);
    // E.g. 300000 bytes over 3000 ms gives speed 100.
    job.speed = static_cast<double>(done - job.speedBase) / static_cast<double>(elapsed);
    job.speedBase = done;
    job.speedTick = now;
    return true;
}

void WriteJobPercent(CurlTransfer& job) {
    const int64_t total = static_cast<int64_t>(job.remoteLength);
    // With no size announced no percentage exists.
    if (total <= 0)
        return;
    // Figured in 128 bits: current × 100 does not fit 64 bits for sizes near their limit.
    const int32_t percent = static_cast<int32_t>(static_cast<__int128>(job.current) * 100 / total);
    if (percent == job.lastPercent)
        return;
    job.lastPercent = percent;
    job.engine.Out("%s, %lld, %d\n", job.tempPath.c_str(), static_cast<long long>(job.current),
                   percent);
}

}  // namespace enqx
