#include "installer/staging_bound.h"

#include <limits>

namespace enqx {

StagingVerdict JudgeStaging(uint64_t declaredTotal, uint64_t packedSize, uint64_t maxRatio,
                            std::optional<uint64_t> freeBytes) {
    // The product saturates rather than wrapping, so a huge ratio or size never refuses.
    const uint64_t limit =
        maxRatio != 0 && packedSize > std::numeric_limits<uint64_t>::max() / maxRatio
            ? std::numeric_limits<uint64_t>::max()
            : packedSize * maxRatio;
    if (declaredTotal > limit)
        return StagingVerdict::Implausible;
    if (freeBytes && declaredTotal > *freeBytes)
        return StagingVerdict::NoRoom;
    return StagingVerdict::Allowed;
}

}  // namespace enqx
