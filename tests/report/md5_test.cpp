/*
 * Checks the MD5 routines three ways. Digests are compared with the RFC 1321 test suite and with
 * OpenSSL's EVP digest over random inputs fed in random pieces. The 64-bit bit counter must carry
 * between its two halves, and MD5Final must leave the context zeroed. MD5HexText is expected to
 * agree with Init, Update and Final.
 */
#include "report/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>

namespace enqx {
namespace {

// An independent upper-case hex digest from OpenSSL, used as the reference for the hand-written
// code.
std::u16string ReferenceHex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    std::u16string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += u"0123456789ABCDEF"[digest[i] >> 4];
        hex += u"0123456789ABCDEF"[digest[i] & 15];
    }
    return hex;
}

TEST(MD5, GivesTheTestSuiteOfRfc1321InUpperCase) {
    const struct {
        std::string text;
        std::u16string hex;
    } suite[] = {
        {"", u"D41D8CD98F00B204E9800998ECF8427E"},
        {"a", u"0CC175B9C0F1B6A831C399E269772661"},
        {"abc", u"900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", u"F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", u"C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         u"D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890"
         "123456789012345678901234567890",
         u"57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : suite)
        EXPECT_EQ(MD5HexText(c.text), c.hex) << c.text;
}

TEST(MD5, PiecewiseUpdatesMatchAnIndependentDigest) {
    // Every length across the padding boundaries (55, 56, 63, 64 bytes...), fed in random pieces.
    std::mt19937 random(1321);
    // Lengths from 0 to 300 cross the 55, 56 and 64 byte padding edges several times. Pieces range
    // from 0 to 79 bytes, so empty updates are exercised too.
    for (size_t length = 0; length <= 300; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        MD5Context context;
        MD5Init(context);
        for (size_t done = 0; done < length;) {
            const size_t piece = std::min<size_t>(length - done, random() % 80);
            MD5Update(context, bytes.data() + done, piece);
            done += piece;
        }
        // The low word of the counter holds the length in bits.
        EXPECT_EQ(context.bitCount[0], length * 8);
        unsigned char digest[16];
        MD5Final(digest, context);
        std::u16string hex;
        for (unsigned char b : digest) {
            hex += u"0123456789ABCDEF"[b >> 4];
            hex += u"0123456789ABCDEF"[b & 15];
        }
        EXPECT_EQ(hex, ReferenceHex(bytes)) << length;
        EXPECT_EQ(MD5HexText(bytes), hex);
    }
}

TEST(MD5, CarriesTheBitCountAndClearsTheContext) {
    MD5Context context;
    MD5Init(context);
    context.bitCount[0] = 0xFFFFFFF8u;  // one byte short of the carry
    // 0xFFFFFFF8 plus the 16 bits of "ab" is 0x100000008. The low word wraps to 8 and the high
    // word receives the carry of 1.
    MD5Update(context, "ab", 2);
    EXPECT_EQ(context.bitCount[0], 8u);
    EXPECT_EQ(context.bitCount[1], 1u);

    unsigned char digest[16];
    MD5Final(digest, context);
    const MD5Context zero{};
    // MD5Final must zero every byte of the context, not just the state words.
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

}  // namespace
}  // namespace enqx
