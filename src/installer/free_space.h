// Free space of the install drive and the choice of the default install folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/installer_deps.h"

namespace enqx {

// The space an installation needs on its drive, in whole gigabytes.
inline constexpr uint64_t kRequiredFreeGB = 8;

// Whole gigabytes free on the volume that holds `path` (its nearest existing folder: the install
// folder may not exist yet; an empty path is the current folder). Nothing when the volume cannot
// be read, twice.
std::optional<uint64_t> FreeSpaceGB(const VolumeSource& volumes, const std::string& path);

// The root of the fixed volume with the most whole gigabytes free, with its trailing "/"; ties go
// to the earlier volume; empty when none has at least 1 GB free.
std::string FindRoomiestDrive(const VolumeSource& volumes);

// "<roomiest root>Games/Quennel/<downPath>", the language's folder name with its "\" written "/";
// the home folder stands in for the root when no volume has room or none is listed, so the
// folder is always absolute.
std::string DefaultInstallFolder(const VolumeSource& volumes, const std::u16string& downPath);

}  // namespace enqx
