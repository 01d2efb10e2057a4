// The pieces of Paul Hsieh's SuperFastHash that the check list's block-wise hash is built from,
// shared by the whole-file hash and the hash computed while a file is written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace enqx::super_fast_hash {

// The group step for every whole 4-byte group of `data`, `groups` of them, from the value `h`.
uint32_t HashGroups(uint32_t h, const unsigned char* data, size_t groups);

// The tail step for the 1 to 3 bytes after the last whole group (`count` 0 changes nothing).
uint32_t HashTail(uint32_t h, const unsigned char* data, size_t count);

// The final mixing.
uint32_t FinalMix(uint32_t h);

// One whole 64 KiB block: its groups, then the final mixing.
uint32_t HashBlock(uint32_t h, const unsigned char* block);

// The bytes after the last whole block (fewer than 64 KiB, at least one): groups, tail, mixing.
uint32_t HashRest(uint32_t h, const unsigned char* data, size_t size);

}  // namespace enqx::super_fast_hash
