/*
 * Computes an MD5 digest incrementally. MD5Init sets the state, MD5Update buffers input and runs
 * Transform on each full 64-byte block, and MD5Final pads, appends the bit length and writes the
 * digest. The context carries the running state, a 64-bit bit count split into two words, and the
 * partial block. Calls must go Init, any number of Updates, then Final. Final clears the context,
 * so a further digest needs Init again. MD5HexText runs that whole sequence on one text.
 */
#include "report/md5.h"

#include <cstring>

namespace enqx {
namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation amounts of the four rounds, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline uint32_t RotateLeft(uint32_t x, int n) {
    // n comes only from kShift, always 4 to 23, so neither shift reaches 32 bits.
    return (x << n) | (x >> (32 - n));
}

void Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        const unsigned char* p = block + 4 * i;
        // Words are read little-endian whatever the host's byte order: bytes 01 02 03 04 give
        // 0x04030201.
        x[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Each round has its own mixing function and word order. Round one takes words in order, round
    // two steps by 5 from word 1, round three by 3 from word 5, and round four by 7 from word 0.
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        // The four words shift one place per step, and the new b adds the rotated sum to the old
        // b.
        const uint32_t rotated = b + RotateLeft(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    // The block's result is added to the state carried from earlier blocks rather than replacing
    // it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5Init(MD5Context& context) {
    context = MD5Context{};
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void MD5Update(MD5Context& context, const void* bytes, size_t count) {
    const unsigned char* input = static_cast<const unsigned char*>(bytes);
    // Bytes already buffered, taken from the count before this call: after 70 bytes the index is
    // 6.
    size_t index = (context.bitCount[0] >> 3) & 0x3F;
    // The count is updated before any copying, modulo 2^64 bits, because MD5Final reads it to pad.
    const uint64_t bits = (uint64_t{context.bitCount[1]} << 32 | context.bitCount[0]) +
                          (static_cast<uint64_t>(count) << 3);
    context.bitCount[0] = static_cast<uint32_t>(bits);
    context.bitCount[1] = static_cast<uint32_t>(bits >> 32);

    const size_t room = 64 - index;
    size_t done = 0;
    // Runs only when the input fills the buffer. The buffer is completed and transformed, then
    // whole blocks are read straight from the input, and the leftover goes to the buffer's start.
    // With index 6 and 130 bytes, 58 fill the buffer, one 64-byte block goes direct, and 8 remain.
    if (count >= room) {
        std::memcpy(context.buffer + index, input, room);
        Transform(context.state, context.buffer);
        for (done = room; done + 64 <= count; done += 64)
            Transform(context.state, input + done);
        index = 0;
    }
    if (count > done)
        std::memcpy(context.buffer + index, input + done, count - done);
}

void MD5Final(unsigned char (&digest)[16], MD5Context& context) {
    static const unsigned char kPadding[64] = {0x80};
    unsigned char length[8];
    // The length is captured before padding, because padding through MD5Update advances bitCount.
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(context.bitCount[i / 4] >> (8 * (i % 4)));
    const size_t index = (context.bitCount[0] >> 3) & 0x3F;
    // Padding (0x80 then zeros) brings the index to 56 so the 8 length bytes end a block. Index 10
    // adds 46 bytes; index 60 adds 60, reaching byte 56 of the next block.
    MD5Update(context, kPadding, index < 56 ? 56 - index : 120 - index);
    MD5Update(context, length, sizeof length);
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(context.state[i / 4] >> (8 * (i % 4)));
    context = MD5Context{};
}

std::u16string MD5HexText(std::string_view text) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    MD5Context context;
    MD5Init(context);
    MD5Update(context, text.data(), text.size());
    unsigned char digest[16];
    MD5Final(digest, context);
    std::u16string hex;
    hex.reserve(32);
    for (unsigned char byte : digest) {
        // High nibble first, so byte 0x3A gives "3A".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

}  // namespace enqx
