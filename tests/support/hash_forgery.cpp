#include "support/hash_forgery.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace enqx::test {
namespace {

uint32_t Word(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1]))
                                             << 8;
}

void PutWord(std::string& s, size_t at, uint32_t value) {
    s[at] = static_cast<char>(value & 0xFF);
    s[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// SuperFastHash's step for one 4-byte group (low word a, high word b).
uint32_t Step(uint32_t h, uint32_t a, uint32_t b) {
    h += a;
    h ^= (h << 16) ^ (b << 11);
    return h + (h >> 11);
}

// The x with x + (x >> 11) == y.
uint32_t UndoShiftAdd(uint32_t y) {
    uint32_t x = y;
    for (int i = 0; i < 4; ++i)
        x = y - (x >> 11);
    return x;
}

}  // namespace

// The hash starts from the file's length and runs group by group through the first block; a
// change to group 0 is undone by choosing group 1 so that the state after group 1 is the
// original one, and all that follows is unchanged. Group 1's words are found from the state they
// must produce: the low 16 bits of its sum and its b word are fixed by the bits the xor leaves
// free.
std::string SameHashForgery(const std::string& content) {
    EXPECT_GE(content.size(), 8u);
    const uint32_t start = static_cast<uint32_t>(content.size());
    const uint32_t target =
        Step(Step(start, Word(content, 0), Word(content, 2)), Word(content, 4), Word(content, 6));
    const uint32_t x = UndoShiftAdd(target);
    for (uint32_t change = 1; change < 0x10000; ++change) {
        std::string forged = content;
        PutWord(forged, 0, Word(content, 0) ^ change);
        const uint32_t state = Step(start, Word(forged, 0), Word(forged, 2));
        for (uint32_t high : {state >> 16, (state >> 16) + 1}) {
            const uint32_t low = (x & 0x7FF) | ((high ^ (x >> 16)) & 0xF800);
            const uint32_t sum = high << 16 | low;
            const uint32_t a = sum - state;
            if (a > 0xFFFF)
                continue;
            const uint32_t b = ((sum ^ (sum << 16) ^ x) >> 11) & 0xFFFF;
            if (Step(state, a, b) != target)
                continue;
            PutWord(forged, 4, a);
            PutWord(forged, 6, b);
            return forged;
        }
    }
    ADD_FAILURE() << "no forgery found";
    return content;
}

}  // namespace enqx::test
