// How much an unverified package may write before it has verified. A package's end header
// declares how large its blocks unpack; a mirror may declare anything, so its blocks are decoded
// ahead of verification only when the declared size is plausible for the packed size and fits the
// free space of the install drive. Otherwise the package is unpacked once it has verified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace enqx {

// The most a package is expected to unpack to, as a multiple of its packed size; a release that
// compresses better than this is unpacked only after its verification unless it is raised.
inline constexpr uint64_t kDefaultMaxUnpackRatio = 100;

// The ratio named by "max-unpack-ratio=N" in [download] of the settings file at `settingsFile`
// (a whole number from 1 on); the default when the file names none or nothing usable.
uint64_t MaxUnpackRatioSetting(const std::string& settingsFile);

// "N" as a ratio: a whole number from 1 on, nothing otherwise.
std::optional<uint64_t> ParseUnpackRatio(std::string_view text);

enum class StagingVerdict {
    Allowed,
    Implausible,  // more than `maxRatio` times the packed size
    NoRoom,       // more than the free space of the staging drive
};

// The verdict on staging a package of `packedSize` bytes that declares `declaredTotal` unpacked
// bytes, with `freeBytes` free on the staging drive (nothing: not known, which does not refuse).
StagingVerdict JudgeStaging(uint64_t declaredTotal, uint64_t packedSize, uint64_t maxRatio,
                            std::optional<uint64_t> freeBytes);

}  // namespace enqx
