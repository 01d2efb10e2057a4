/*
 * Builds the inputs of the extraction tests: source folders written to disk, packages made from
 * them by release::WritePackage, and text or random data that is the same for the same seed.
 * AssembleArchive writes a 7z archive by hand: each block's packed stream is cut out of a
 * one-block package made by PackedStream, and the end header claims the sizes and CRCs the caller
 * chooses. This lets a test declare more, or less, output than a block's data holds.
 */
#include "block_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "package_writer.h"
#include "support/temp_dir.h"

namespace enqx::test {
namespace fs = std::filesystem;

namespace {

// Bit-by-bit CRC-32 with the reflected polynomial and inversion before and after. `0u - (crc &
// 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial is applied only
// then.
uint32_t Crc32(std::string_view data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The packed stream of a one-block package of `content`; its dictionary is at most 1 MiB.
std::string PackedStream(const std::string& content) {
    TempDir dir;
    WriteSourceFolder(dir / "src", {{"f", content}});
    WriteBlockPackage(dir / "src", dir / "one.7z", UINT64_MAX);
    const std::string bytes = ReadFile(dir / "one.7z");
    // With a single block, the end header's offset from bytes 12 to 19 equals the length of the
    // packed stream that sits between the signature header and the end header.
    uint64_t packed = 0;
    for (int i = 0; i < 8; ++i)
        packed |= uint64_t{static_cast<unsigned char>(bytes[12 + i])} << (8 * i);
    return bytes.substr(32, packed);
}

}  // namespace

void WriteSourceFolder(const std::string& folder, const FileSet& files,
                       const std::vector<std::string>& folders) {
    for (const std::string& sub : folders)
        fs::create_directories(folder + "/" + sub);
    for (const auto& [path, content] : files) {
        fs::create_directories(fs::path(folder + "/" + path).parent_path());
        WriteFile(folder + "/" + path, content);
    }
}

void WriteBlockPackage(const std::string& folder, const std::string& archive, uint64_t blockSize,
                       release::BlockMethod method) {
    std::vector<release::PackageItem> items;
    // The recursive listing includes folders, which are marked as such.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        items.push_back({entry.path().lexically_relative(folder).string(), entry.path().string(),
                         entry.is_directory()});
    }
    // Sorting by relative path makes the item order, and so the item indices, independent of the
    // order the directory is iterated in.
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    std::string error;
    ASSERT_TRUE(release::WritePackage(
        items, archive, {.blockSize = blockSize, .method = method, .preset = 1}, error))
        << error;
}

void WriteBlockPackage(const std::vector<release::PackageItem>& items, const std::string& archive,
                       uint64_t blockSize) {
    std::string error;
    ASSERT_TRUE(release::WritePackage(items, archive, {.blockSize = blockSize, .preset = 1}, error))
        << error;
}

std::string TextData(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < count)
        text += "word" + std::to_string(random() % 5000) + (random() % 9 ? " " : "\n");
    text.resize(count);
    return text;
}

std::string RandomData(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(count, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

void AssembleArchive(const std::string& archive, const std::vector<AssembledBlock>& blocks) {
    std::string packed;
    std::vector<release::PackedBlock> packedBlocks;
    std::vector<release::HeaderItem> items;
    for (size_t b = 0; b < blocks.size(); ++b) {
        release::PackedBlock block;
        const std::string stream = PackedStream(blocks[b].content);
        block.dictionary = blocks[b].dictionary;
        packed += stream;
        block.packedSize = stream.size();
        // `at` is the running offset of the claimed pieces. substr shortens a piece that runs past
        // the content, and a piece starting at or past its end gets CRC 0. For example, with
        // 150000 bytes and claims of 100000 and 80000, the second CRC covers only 50000 bytes.
        uint64_t at = 0;
        for (size_t i = 0; i < blocks[b].claimedSizes.size(); ++i) {
            const uint64_t size = blocks[b].claimedSizes[i];
            block.itemSizes.push_back(size);
            block.itemCrcs.push_back(
                at < blocks[b].content.size() ? Crc32(blocks[b].content.substr(at, size)) : 0);
            at += size;
            items.push_back({"b" + std::to_string(b) + "-" + std::to_string(i) + ".bin",
                             false,
                             true,
                             {1600000000, 0},
                             0100644});
        }
        packedBlocks.push_back(block);
    }
    const std::vector<uint8_t> header = release::EncodeHeader(packedBlocks, items);
    // The file is the signature header, then every block's packed stream in order, then the end
    // header.
    const std::vector<uint8_t> start = release::EncodeSignatureHeader(packed.size(), header);
    WriteFile(archive, std::string(start.begin(), start.end()) + packed +
                           std::string(header.begin(), header.end()));
}

}  // namespace enqx::test
