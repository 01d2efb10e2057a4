// The package "enqx.7z": a 7z archive of solid LZMA2 blocks, each holding whole files of about
// the block size together, so that an installer can decode the blocks independently. The blocks
// are compressed on every core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "release_layout.h"
#include "seven_zip_header.h"

namespace enqx::release {

// Input per block unless a single file is larger. Chosen from the bench package: 32 MiB blocks
// cost about 1 % in size against one block and give the decoding enough blocks to share out.
inline constexpr uint64_t kDefaultBlockSize = 32ull << 20;

struct PackageOptions {
    uint64_t blockSize = kDefaultBlockSize;  // at least 1
    BlockMethod method = BlockMethod::Lzma2;
    uint32_t preset = 6;   // the LZMA2 preset level
    unsigned threads = 0;  // compressing threads; 0 for one per core
};

// Writes the items (folders and files, with their modification times and permission bits) in
// their order into a new archive at `path`. False, with the reason in `error`, on any failure.
bool WritePackage(const std::vector<PackageItem>& items, const std::string& path,
                  const PackageOptions& options, std::string& error);

}  // namespace enqx::release
