// MD5 message digest (RFC 1321), used on short texts: the device identifier and the signature of
// event reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace enqx {

struct MD5Context {
    uint32_t state[4];         // A, B, C, D
    uint32_t bitCount[2];      // input bits so far, low word first
    unsigned char buffer[64];  // input not yet transformed
};

void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* bytes, size_t count);
// Writes the 16 digest bytes (each state word little-endian, A first) and clears the context.
void MD5Final(unsigned char (&digest)[16], MD5Context& context);

// The digest of the text's bytes as 32 upper-case hexadecimal characters, digest byte 0 first.
std::u16string MD5HexText(std::string_view text);

}  // namespace enqx
