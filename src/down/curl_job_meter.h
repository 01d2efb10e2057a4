// The per-file meter of a libcurl job: speed sampled every two seconds, and the console line
// written at each change of the whole percentage.
#pragma once

#include <cstdint>

namespace enqx {

struct CurlTransfer;

// Samples the speed when more than 2000 ms passed since the last sample; true when it did.
bool UpdateJobMeter(CurlTransfer& job, int64_t current);

// Writes "<partial path>, <current>, <percent>\n" to the console when the whole percentage of
// `current` in the announced size differs from the last one written.
void WriteJobPercent(CurlTransfer& job);

}  // namespace enqx
