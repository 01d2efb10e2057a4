// The 7z format's fixed values, shared by the reader of package headers and the release tool's
// writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace enqx::seven_zip {

// Property and section ids of the end header.
enum PropertyId : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kMTime = 0x14,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// The signature header at the start of every archive: six signature bytes, the version, then
// the CRC, offset, size and CRC of the end header.
inline constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr size_t kSignatureHeaderSize = 32;

}  // namespace enqx::seven_zip
