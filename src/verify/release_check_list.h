// The release's check list as the installer keeps it for the whole process, with the relative
// server paths and the sizes derived from it by the first successful fetch, and, when the build
// carries the publisher's key, the signed manifest that vouches for the list and every file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "verify/check_list.h"
#include "verify/release_manifest.h"

namespace enqx {

struct ReleaseCheckList {
    enqx::CheckList CheckList;                 // only ever appended to
    std::vector<std::u16string> PackagePaths;  // "<folder>/enqx.7z" for each package entry
    std::vector<std::u16string> DataPaths;     // "<folder>/<name>" for every other entry
    double PackageSizeMB = 0;                  // size of the last package entry, in MiB
    double DataSizeMB = 0;                     // sum of the other entries' sizes, in MiB
    double TotalSizeMB = 0;                    // DataSizeMB + PackageSizeMB
    // The signed manifest the list was checked against; null for a build without a key.
    std::shared_ptr<const ReleaseManifest> Manifest;
};

}  // namespace enqx
