// The highest signed release number installed into an install folder, so that no mirror can
// replace it with an older signed release. Kept in the folder itself (".enqx.release", one line
// "release N"), written under a temporary name and renamed into place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace enqx {

inline constexpr const char* kInstalledReleaseFileName = ".enqx.release";

// The release number remembered in `installFolder` (with its trailing "/"); nothing when none is
// (no file, a link, or anything but one line "release N").
std::optional<uint64_t> ReadInstalledRelease(const std::string& installFolder);

// Remembers `release` in `installFolder`: the higher of it and the one remembered, or `release`
// itself when `replace` (the player asked for a reinstall). False when it cannot be written.
bool RememberInstalledRelease(const std::string& installFolder, uint64_t release, bool replace);

// Whether a signed release numbered `release` may be installed into a folder that remembers
// `installed`: never an older one, unless the player asked for a reinstall.
inline bool MayInstallRelease(std::optional<uint64_t> installed, uint64_t release, bool reinstall) {
    return reinstall || !installed || release >= *installed;
}

}  // namespace enqx
