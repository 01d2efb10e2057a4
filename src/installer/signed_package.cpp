/*
 * Checks a signed package piece by piece against the SHA-256 digests its manifest gives.
 * FetchSignedHeaders fetches the start and end headers once, checks both, and hands back a fetch
 * that serves only those checked bytes. SignedBlockCheck pairs each learnt block with its signed
 * span, so that SpanHasDigest can hash the block's packed bytes on disk before the block is
 * decoded.
 */
#include "installer/signed_package.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace enqx {
namespace {

// The end header is fetched whole ahead; a larger one leaves the package to be unpacked after it
// has verified whole.
constexpr uint64_t kMaxSignedHeaderBytes = 64u << 20;

bool DigestMatches(const std::string& bytes, const Sha256Digest& expected) {
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.Finish() == expected;
}

}  // namespace

SignedHeaders FetchSignedHeaders(const PackageParts& parts, const RangeFetch& fetch) {
    SignedHeaders headers;
    const PackageSpan& end = parts.endHeader;
    // Too large: the headers stay empty with no wrongAt, so the package waits for its full
    // verification.
    if (end.size > kMaxSignedHeaderBytes)
        return headers;
    const std::optional<std::string> start = fetch(0, kPackageStartHeaderBytes);
    // A short or failed fetch is not blamed on the mirror: wrongAt stays unset.
    if (!start || start->size() != kPackageStartHeaderBytes)
        return headers;
    if (!DigestMatches(*start, parts.startHeader)) {
        headers.wrongAt = 0;
        return headers;
    }
    const std::optional<std::string> tail = fetch(end.offset, end.size);
    if (!tail || tail->size() != end.size)
        return headers;
    if (!DigestMatches(*tail, end.sha256)) {
        headers.wrongAt = end.offset;
        return headers;
    }
    // Shared by the copies the learning makes of the function.
    const auto checked = std::make_shared<const std::vector<std::pair<uint64_t, std::string>>>(
        std::vector<std::pair<uint64_t, std::string>>{{0, *start}, {end.offset, *tail}});
    headers.fetch = [checked](uint64_t offset, uint64_t size) -> std::optional<std::string> {
        for (const auto& [at, bytes] : *checked) {
            // The range must lie wholly inside one checked piece. With a 4096-byte tail at offset
            // 1000, the range (1500, 100) yields the tail's bytes 500 to 599, while (5000, 200)
            // runs past the tail's end and is refused; each subtraction comes after the check that
            // keeps it from wrapping.
            if (offset >= at && offset - at <= bytes.size() && size <= bytes.size() - (offset - at))
                return bytes.substr(static_cast<size_t>(offset - at), static_cast<size_t>(size));
        }
        return std::nullopt;
    };
    return headers;
}

std::optional<BlockCheck> SignedBlockCheck(const BlockLayout& layout, const PackageParts& parts) {
    // Different block counts mean the layout is not the signed one.
    if (layout.blocks.size() != parts.blocks.size())
        return std::nullopt;
    std::vector<PackageSpan> spans;  // in the layout's order
    for (const ArchiveBlock& block : layout.blocks) {
        const auto signedBlock =
            std::find_if(parts.blocks.begin(), parts.blocks.end(), [&](const PackageSpan& span) {
                // Each block must match a signed span by both its start and its packed length; a
                // block whose end lies before its start never matches.
                return span.offset == block.packedStart && block.packedEnd >= block.packedStart &&
                       span.size == block.packedEnd - block.packedStart;
            });
        if (signedBlock == parts.blocks.end())
            return std::nullopt;
        spans.push_back(*signedBlock);
    }
    return [spans = std::move(spans)](size_t block, int fd) {
        // A block index past the list fails the check rather than passing.
        return block < spans.size() &&
               SpanHasDigest(fd, spans[block].offset, spans[block].size, spans[block].sha256);
    };
}

bool SpanHasDigest(int fd, uint64_t offset, uint64_t size, const Sha256Digest& expected) {
    Sha256 sha;
    // Reads in pieces of at most 1 << 20 bytes, so a large span needs no buffer of its size.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
    while (size > 0) {
        const ssize_t got =
            ::pread(fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(size, buffer.size())),
                    static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file before the span is covered, or a read error, fails the check.
        if (got <= 0)
            return false;
        sha.Update(buffer.data(), static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
        size -= static_cast<uint64_t>(got);
    }
    return sha.Finish() == expected;
}

}  // namespace enqx
