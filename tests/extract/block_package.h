// Test packages in solid blocks, made with the release tool's package writer, and archives
// assembled from blocks and an end header of the test's own choosing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "release_layout.h"
#include "seven_zip_header.h"

namespace enqx::test {

// The files of a source folder, by path below it.
using FileSet = std::map<std::string, std::string>;

// Writes `files` (and the empty folders in `folders`) into `folder`.
void WriteSourceFolder(const std::string& folder, const FileSet& files,
                       const std::vector<std::string>& folders = {});

// Packs everything below `folder` into `archive`, in blocks of about `blockSize` bytes of input.
void WriteBlockPackage(const std::string& folder, const std::string& archive, uint64_t blockSize,
                       release::BlockMethod method = release::BlockMethod::Lzma2);
// Packs the items, stored under the paths given, whatever they are.
void WriteBlockPackage(const std::vector<release::PackageItem>& items, const std::string& archive,
                       uint64_t blockSize);

// `count` bytes that LZMA2 packs well but not to nothing, different for each seed.
std::string TextData(size_t count, unsigned seed);
// `count` bytes that LZMA2 stores as they are: a changed byte in the archive changes that byte.
std::string RandomData(size_t count, unsigned seed);

// A block of an assembled archive: one file's content packed with LZMA2, and the sizes the end
// header claims for the files it holds (their CRCs are those of the content's pieces that the
// sizes cut, zero past its end).
struct AssembledBlock {
    std::string content;
    std::vector<uint64_t> claimedSizes;
    uint32_t dictionary = 1 << 20;  // declared; at least what the packing used
};

// Writes an archive of the blocks, the i-th file of block b named "b<b>-<i>.bin".
void AssembleArchive(const std::string& archive, const std::vector<AssembledBlock>& blocks);

}  // namespace enqx::test
