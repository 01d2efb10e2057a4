// The release's check list as the installer keeps it for the whole process, with the relative
// server paths and the sizes derived from it by the first successful fetch.
#pragma once

#include <string>
#include <vector>

#include "verify/check_list.h"

namespace enqx {

struct ReleaseCheckList {
    enqx::CheckList CheckList;                 // only ever appended to
    std::vector<std::u16string> PackagePaths;  // "<folder>/enqx.7z" for each package entry
    std::vector<std::u16string> DataPaths;     // "<folder>/<name>" for every other entry
    double PackageSizeMB = 0;                  // size of the last package entry, in MiB
    double DataSizeMB = 0;                     // sum of the other entries' sizes, in MiB
    double TotalSizeMB = 0;                    // DataSizeMB + PackageSizeMB
};

}  // namespace enqx
