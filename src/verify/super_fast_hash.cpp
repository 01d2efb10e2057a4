#include "verify/super_fast_hash.h"

namespace enqx::super_fast_hash {

namespace {

inline uint32_t Word16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t SignExtended(unsigned char byte) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
}

// Keeps the compiler from regrouping the operations that produce `value`.
inline void KeepGrouping(uint32_t& value) {
    asm("" : "+r"(value));
}

}  // namespace

// SuperFastHash's step for every whole 4-byte group of `data`:
//   h += a;  h = (h << 16) ^ (b << 11) ^ h;  h += h >> 11;
// The loop carries `s`, the value before the last "+= s >> 11", and folds that addition into the
// next group's "+= a": (s + a) + (s >> 11) and then (h << 16) ^ (h ^ (b << 11)) take four
// dependent steps per group instead of five. The result is the same.
uint32_t HashGroups(uint32_t h, const unsigned char* data, size_t groups) {
    if (groups == 0)
        return h;
    h += Word16(data);
    uint32_t low = h ^ (Word16(data + 2) << 11);
    uint32_t s = (h << 16) ^ low;
#pragma GCC unroll 4
    for (size_t i = 1; i < groups; ++i) {
        data += 4;
        uint32_t sum = s + Word16(data);
        KeepGrouping(sum);
        h = sum + (s >> 11);
        low = h ^ (Word16(data + 2) << 11);
        KeepGrouping(low);
        s = (h << 16) ^ low;
    }
    return s + (s >> 11);
}

// SuperFastHash's tail for the 1 to 3 bytes after the last whole group.
uint32_t HashTail(uint32_t h, const unsigned char* data, size_t count) {
    switch (count) {
        case 3:
            h += Word16(data);
            h ^= h << 16;
            h ^= SignExtended(data[2]) << 18;
            h += h >> 11;
            break;
        case 2:
            h += Word16(data);
            h ^= h << 11;
            h += h >> 17;
            break;
        case 1:
            h += SignExtended(data[0]);
            h ^= h << 10;
            h += h >> 1;
            break;
        default:
            break;
    }
    return h;
}

uint32_t FinalMix(uint32_t h) {
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 4;
    h += h >> 17;
    h ^= h << 25;
    h += h >> 6;
    return h;
}

uint32_t HashBlock(uint32_t h, const unsigned char* block) {
    return FinalMix(HashGroups(h, block, 65536 / 4));
}

uint32_t HashRest(uint32_t h, const unsigned char* data, size_t size) {
    h = HashGroups(h, data, size / 4);
    h = HashTail(h, data + size / 4 * 4, size % 4);
    return FinalMix(h);
}

}  // namespace enqx::super_fast_hash
