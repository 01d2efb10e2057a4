/*
 * Decides whether a package's declared unpacked size may be staged, and reads the ratio that
 * bounds it from the settings file, falling back to the default when the setting is missing or
 * unusable.
 */
#include "installer/staging_bound.h"

#include <charconv>
#include <limits>

#include "platform/ini.h"

namespace enqx {

StagingVerdict JudgeStaging(uint64_t declaredTotal, uint64_t packedSize, uint64_t maxRatio,
                            std::optional<uint64_t> freeBytes) {
    // The product saturates rather than wrapping, so a huge ratio or size never refuses.
    const uint64_t limit =
        maxRatio != 0 && packedSize > std::numeric_limits<uint64_t>::max() / maxRatio
            ? std::numeric_limits<uint64_t>::max()
            : packedSize * maxRatio;
    // A packed size of 1,000,000 bytes at ratio 100 allows 100,000,000 declared bytes; a ratio of
    // 0 gives a limit of 0, so any nonzero total is Implausible.
    if (declaredTotal > limit)
        return StagingVerdict::Implausible;
    if (freeBytes && declaredTotal > *freeBytes)
        return StagingVerdict::NoRoom;
    return StagingVerdict::Allowed;
}

std::optional<uint64_t> ParseUnpackRatio(std::string_view text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // Refuses a sign, anything after the digits such as "100x", an out-of-range number, and zero.
    if (error != std::errc() || rest != end || text.empty() || value == 0)
        return std::nullopt;
    return value;
}

uint64_t MaxUnpackRatioSetting(const std::string& settingsFile) {
    return ParseUnpackRatio(ReadProfileString(settingsFile, "download", "max-unpack-ratio"))
        .value_or(kDefaultMaxUnpackRatio);
}

}  // namespace enqx
