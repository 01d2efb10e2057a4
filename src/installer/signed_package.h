// The package of a release whose second manifest signs its parts: the headers are believed only
// once they match their signed SHA-256, and each solid block is decoded only once its packed bytes
// do (extract/staged_unpack.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "extract/block_layout.h"
#include "extract/staged_unpack.h"
#include "verify/release_manifest.h"

namespace enqx {

// The signed headers of the package, fetched with `fetch` and checked.
struct SignedHeaders {
    // Serves what the learning of the package asks for from the checked headers only; any range
    // outside them is refused. Empty when the headers could not be fetched, were wrong or are too
    // large to fetch ahead.
    RangeFetch fetch;
    // The offset of the first header whose bytes were fetched but are not the signed ones: the
    // mirror served it wrong.
    std::optional<uint64_t> wrongAt;
};
SignedHeaders FetchSignedHeaders(const PackageParts& parts, const RangeFetch& fetch);

// The check of each block of `layout` (learnt from the signed headers) against its signed SHA-256;
// nothing when the layout's blocks are not exactly the signed ones.
std::optional<BlockCheck> SignedBlockCheck(const BlockLayout& layout, const PackageParts& parts);

// Whether bytes [offset, offset + size) of the file `fd` have the SHA-256 `expected`.
bool SpanHasDigest(int fd, uint64_t offset, uint64_t size, const Sha256Digest& expected);

}  // namespace enqx
