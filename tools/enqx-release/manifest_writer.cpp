/*
 * Builds and writes a tree's signed release manifests. WriteSignedManifests finds the single
 * package among the signed files and splits it with ReadPackageParts into a start header, its
 * solid blocks in packed order and an end header, each with its SHA-256. It then writes the second
 * manifest, which carries the format, release number and those parts, followed by the first, which
 * lists only the files. Each manifest is formatted, signed with the key and written as a staged
 * file that replaces any existing one. RemoveManifest deletes both, and ParseReleaseNumber checks
 * a --release value.
 */
#include "manifest_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "extract/block_layout.h"
#include "staged_file.h"

namespace enqx::release {
namespace {

// The SHA-256 of bytes [offset, offset + size) of `in`.
std::optional<Sha256Digest> DigestOfSpan(std::ifstream& in, uint64_t offset, uint64_t size) {
    Sha256 sha;
    // Spans are read in chunks of 1 MiB, so a large block is hashed without holding it in memory.
    std::vector<char> buffer(1 << 20);
    // Clearing the stream's flags first keeps a failure or end-of-file left by an earlier span, or
    // by the seek to the end, from blocking this seek and read.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    while (size > 0) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        // A short read, such as a span running past the end of the file, gives no digest rather
        // than the digest of fewer bytes.
        if (!in.read(buffer.data(), static_cast<std::streamsize>(take)))
            return std::nullopt;
        sha.Update(buffer.data(), take);
        size -= take;
    }
    return sha.Finish();
}

bool WriteSigned(const std::string& tree, const std::string& version, const char* name,
                 const ReleaseManifest& manifest, const SigningKey& key, std::string& error) {
    const std::string body = FormatManifestBody(manifest);
    // An empty body is the formatter refusing the manifest. The message lists the cases that
    // refuse it, including the size limit.
    if (body.empty()) {
        error =
            "the release cannot be put in a manifest (a name that is not plain, a file "
            "listed twice, no single package, or more than " +
            std::to_string(kMaxManifestBytes) + " bytes of manifest)";
        return false;
    }
    const std::optional<ReleaseSignature> signature = key.Sign(body);
    if (!signature) {
        error = "cannot sign the manifest";
        return false;
    }
    StagedFile file;
    // Nothing is written unless both formatting and signing succeeded. The signed body and its
    // signature line go into one staged file that replaces an existing manifest of this name.
    return file.Create(tree + "/" + version, name, error) &&
           file.WriteText(body + FormatManifestSignature(*signature), error) &&
           file.Finish(StagedFile::Existing::Replace, error);
}

}  // namespace

std::optional<PackageParts> ReadPackageParts(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    // end is the file's size, or -1 when the file cannot be opened or sought, which the size test
    // below refuses.
    const std::streamoff end = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    const std::optional<BlockLayout> layout = ReadBlockLayout(path);
    // The file must hold at least the start header, and its block layout must be readable.
    if (end < static_cast<std::streamoff>(kPackageStartHeaderBytes) || !layout) {
        error = "cannot read the solid blocks of " + path;
        return std::nullopt;
    }
    const uint64_t size = static_cast<uint64_t>(end);
    std::vector<const ArchiveBlock*> blocks;
    for (const ArchiveBlock& block : layout->blocks)
        blocks.push_back(&block);
    // Sorting by packed start lets the loop check that the blocks tile the file in order.
    std::sort(blocks.begin(), blocks.end(), [](const ArchiveBlock* a, const ArchiveBlock* b) {
        return a->packedStart < b->packedStart;
    });
    PackageParts parts;
    // The first block must begin right after the start header, and each later one where the
    // previous ended. For example, after a block ending at 2500, the next must start at 2500.
    uint64_t at = kPackageStartHeaderBytes;
    for (const ArchiveBlock* block : blocks) {
        // Each block must also be non-empty and end within the file, and no more than
        // kMaxManifestBlocks are taken.
        if (block->packedStart != at || block->packedEnd <= at || block->packedEnd > size ||
            parts.blocks.size() == kMaxManifestBlocks) {
            error = path + ": its blocks leave a gap, overlap or are too many to sign one by one";
            return std::nullopt;
        }
        parts.blocks.push_back({at, block->packedEnd - at, {}});
        at = block->packedEnd;
    }
    // The end header is everything after the last block up to the end of the file. With no blocks,
    // it starts right after the start header.
    parts.endHeader = {at, size - at, {}};
    const std::optional<Sha256Digest> start = DigestOfSpan(in, 0, kPackageStartHeaderBytes);
    // An empty end header counts as a failed read, so such a package is refused as unreadable.
    bool read = start.has_value() && parts.endHeader.size > 0;
    if (start)
        parts.startHeader = *start;
    std::vector<PackageSpan*> spans;
    for (PackageSpan& block : parts.blocks)
        spans.push_back(&block);
    spans.push_back(&parts.endHeader);
    // Once one span fails, read stays false and the remaining spans are skipped rather than
    // hashed.
    for (PackageSpan* span : spans) {
        const std::optional<Sha256Digest> digest =
            read ? DigestOfSpan(in, span->offset, span->size) : std::nullopt;
        read = digest.has_value();
        if (digest)
            span->sha256 = *digest;
    }
    if (!read) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return parts;
}

bool WriteSignedManifests(const std::string& tree, const std::string& version, uint64_t release,
                          std::vector<ManifestFile> files, const SigningKey& key,
                          std::string& error) {
    // The first manifest names the signing key's public key and lists the files in the order
    // given.
    ReleaseManifest manifest{version, key.publicKey(), std::move(files)};
    const ManifestFile* package = manifest.PackageFile();
    if (!package) {
        error = "the release holds no single " + std::string(kManifestPackageName);
        return false;
    }
    std::optional<PackageParts> parts = ReadPackageParts(tree + "/" + package->path, error);
    if (!parts)
        return false;
    // The package's size, as measured when its line was made, must equal the size just read. A
    // difference means the file changed between the two readings.
    if (parts->endHeader.offset + parts->endHeader.size != package->digest.size) {
        error = package->path + " changed while it was signed";
        return false;
    }
    // The second manifest is a copy of the first plus the format 2 marker, the release number and
    // the package parts.
    ReleaseManifest second = manifest;
    second.format = 2;
    second.release = release;
    second.package = std::move(parts);
    // The second manifest is written before the first. A failure writing the second leaves the
    // first unwritten, and an existing first is not replaced.
    return WriteSigned(tree, version, kManifest2FileName, second, key, error) &&
           WriteSigned(tree, version, kManifestFileName, manifest, key, error);
}

bool RemoveManifest(const std::string& tree, const std::string& version, std::string& error) {
    // Removes the second manifest, then the first. A name that is already absent is not an error.
    for (const char* name : {kManifest2FileName, kManifestFileName}) {
        const std::string path = tree + "/" + version + "/" + name;
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Accepts only plain decimal digits that fill the whole text, up to INT64_MAX. For example, "12x",
// "-1", "+5" and an empty string are all refused.
std::optional<uint64_t> ParseReleaseNumber(const std::string& text) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > INT64_MAX)
        return std::nullopt;
    return value;
}

// Signs text held in memory: the size is the text's length in bytes and the digest is its SHA-256.
ManifestFile ManifestLineOfText(const std::string& path, const std::string& text) {
    Sha256 sha;
    sha.Update(text.data(), text.size());
    return {path, {text.size(), sha.Finish()}};
}

}  // namespace enqx::release
