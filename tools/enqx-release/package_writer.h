// The package "enqx.7z": a 7z archive compressed with LZMA2, written with libarchive.
#pragma once

#include <string>
#include <vector>

#include "release_layout.h"

namespace enqx::release {

// Writes the items (folders and files, with their modification times and permission bits) in
// their order into a new archive at `path`. False, with the reason in `error`, on any failure.
bool WritePackage(const std::vector<PackageItem>& items, const std::string& path,
                  std::string& error);

}  // namespace enqx::release
