// The check list's content hash: Paul Hsieh's SuperFastHash applied block by block (64 KiB
// blocks, state carried over, final mixing after each whole block), read in one pass through
// one block buffer.
//
// The hash starts from the file length. Lengths of 2 GiB and more start from the length's low
// 32 bits (the length modulo 2^32); below 2 GiB that is the length itself, so such files hash as
// they always did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace enqx {

inline constexpr size_t kFileHashBlock = 65536;

// The hash of the file's content; 0 when the file cannot be opened or read to its end.
uint32_t ComputeFileHash(const std::string& path);

// The same, but nothing (with errno set) when the file cannot be opened or read to its end.
std::optional<uint32_t> TryComputeFileHash(const std::string& path);

}  // namespace enqx
