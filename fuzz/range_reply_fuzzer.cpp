// The judgement of a ranged reply: whatever the header says, a usable body never reaches past
// the end of the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "down/range_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int32_t status = input.ConsumeBool() ? 206 : input.ConsumeIntegral<int32_t>();
    const uint64_t first = input.ConsumeIntegral<uint64_t>();
    const uint64_t fileSize = input.ConsumeIntegral<uint64_t>();
    const std::string header = input.ConsumeRemainingBytesAsString();

    if (const auto range = enqx::ParseContentRange(header)) {
        if (range->first > range->last || range->last >= range->total)
            std::abort();
    }
    if (const auto length = enqx::UsableBodyLength(status, header, first, fileSize)) {
        if (first > fileSize || *length > fileSize - first)
            std::abort();
    }
    return 0;
}
