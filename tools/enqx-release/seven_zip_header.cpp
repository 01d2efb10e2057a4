#include "seven_zip_header.h"

#include <lzma.h>

#include <sys/stat.h>

#include "extract/seven_zip_format.h"
#include "platform/text.h"

namespace enqx::release {
namespace {

using namespace seven_zip;

// Windows attribute bits as the format stores them; the high 16 bits carry st_mode when the
// extension bit is set.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeUnixExtension = 0x8000;

// Seconds between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ull;

class Encoder {
  public:
    std::vector<uint8_t> bytes;

    void Byte(uint8_t value) { bytes.push_back(value); }
    void Fixed(uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // The format's variable-length number: the count of leading one bits of the first byte says
    // how many little-endian bytes follow; the first byte's remaining bits are the highest ones.
    void Number(uint64_t value) {
        int extra = 0;  // with `extra` bytes following, 7 * (extra + 1) bits are available
        while (extra < 8 && value >= (uint64_t{1} << (7 * (extra + 1))))
            ++extra;
        if (extra == 8) {
            Byte(0xFF);
            Fixed(value, 8);
            return;
        }
        const uint8_t prefix = static_cast<uint8_t>(0xFF00 >> extra);
        Byte(static_cast<uint8_t>(prefix | (value >> (8 * extra))));
        Fixed(value, extra);
    }
    // A bit field, first item in the highest bit.
    void Bits(const std::vector<bool>& bits) {
        uint8_t current = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i])
                current |= static_cast<uint8_t>(0x80 >> (i % 8));
            if (i % 8 == 7) {
                Byte(current);
                current = 0;
            }
        }
        if (bits.size() % 8 != 0)
            Byte(current);
    }
    // A file property: its id, its size and its data.
    void Property(uint8_t id, const Encoder& data) {
        Byte(id);
        Number(data.bytes.size());
        bytes.insert(bytes.end(), data.bytes.begin(), data.bytes.end());
    }
};

void EncodeStreams(Encoder& e, const std::vector<PackedBlock>& blocks) {
    e.Byte(kMainStreamsInfo);
    e.Byte(kPackInfo);
    e.Number(0);  // the packed streams start right after the signature header
    e.Number(blocks.size());
    e.Byte(kSize);
    for (const PackedBlock& block : blocks)
        e.Number(block.packedSize);
    e.Byte(kEnd);

    e.Byte(kUnpackInfo);
    e.Byte(kFolder);
    e.Number(blocks.size());
    e.Byte(0);  // not external
    for (const PackedBlock& block : blocks) {
        e.Number(1);  // one coder, one stream in and out
        if (block.method == BlockMethod::Lzma2) {
            e.Byte(0x21);  // a one-byte id with properties
            e.Byte(0x21);  // LZMA2
            e.Number(1);
            e.Byte(Lzma2DictionaryProperty(block.dictionary));
        } else {
            e.Byte(0x01);  // a one-byte id
            e.Byte(0x00);  // copy
        }
    }
    e.Byte(kCodersUnpackSize);
    for (const PackedBlock& block : blocks) {
        uint64_t size = 0;
        for (uint64_t itemSize : block.itemSizes)
            size += itemSize;
        e.Number(size);
    }
    e.Byte(kEnd);

    e.Byte(kSubStreamsInfo);
    e.Byte(kNumUnpackStream);
    for (const PackedBlock& block : blocks)
        e.Number(block.itemSizes.size());
    e.Byte(kSize);
    for (const PackedBlock& block : blocks) {
        for (size_t i = 0; i + 1 < block.itemSizes.size(); ++i)
            e.Number(block.itemSizes[i]);
    }
    e.Byte(kCrc);
    e.Byte(1);  // every item's CRC is given (the blocks carry none of their own)
    for (const PackedBlock& block : blocks) {
        for (uint32_t crc : block.itemCrcs)
            e.Fixed(crc, 4);
    }
    e.Byte(kEnd);
    e.Byte(kEnd);
}

uint32_t Attributes(const HeaderItem& item) {
    uint32_t attributes = kAttributeUnixExtension | (static_cast<uint32_t>(item.mode) << 16);
    attributes |= item.folder ? kAttributeDirectory : kAttributeArchive;
    if (!(item.mode & S_IWUSR))
        attributes |= kAttributeReadOnly;
    return attributes;
}

void EncodeFiles(Encoder& e, const std::vector<HeaderItem>& items) {
    e.Byte(kFilesInfo);
    e.Number(items.size());
    std::vector<bool> emptyStream, emptyFile;
    for (const HeaderItem& item : items) {
        emptyStream.push_back(!item.hasData);
        if (!item.hasData)
            emptyFile.push_back(!item.folder);
    }
    if (!emptyFile.empty()) {
        Encoder bits;
        bits.Bits(emptyStream);
        e.Property(kEmptyStream, bits);
        Encoder files;
        files.Bits(emptyFile);
        e.Property(kEmptyFile, files);
    }
    Encoder names;
    names.Byte(0);  // not external
    for (const HeaderItem& item : items) {
        for (char16_t c : Utf8ToUtf16(item.path))
            names.Fixed(c, 2);
        names.Fixed(0, 2);
    }
    e.Property(kName, names);
    Encoder times;
    times.Byte(1);  // all defined
    times.Byte(0);  // not external
    for (const HeaderItem& item : items) {
        const uint64_t seconds = static_cast<uint64_t>(item.modified.tv_sec) + kFileTimeEpochOffset;
        times.Fixed(seconds * 10000000u + static_cast<uint64_t>(item.modified.tv_nsec) / 100, 8);
    }
    e.Property(kMTime, times);
    Encoder attributes;
    attributes.Byte(1);  // all defined
    attributes.Byte(0);  // not external
    for (const HeaderItem& item : items)
        attributes.Fixed(Attributes(item), 4);
    e.Property(kAttributes, attributes);
    e.Byte(kEnd);
}

}  // namespace

uint8_t Lzma2DictionaryProperty(uint32_t size) {
    for (uint8_t p = 0; p < 40; ++p) {
        const uint64_t encoded = uint64_t{2u | (p & 1u)} << (p / 2 + 11);
        if (encoded >= size)
            return p;
    }
    return 40;
}

std::vector<uint8_t> EncodeHeader(const std::vector<PackedBlock>& blocks,
                                  const std::vector<HeaderItem>& items) {
    Encoder e;
    e.Byte(kHeader);
    if (!blocks.empty())
        EncodeStreams(e, blocks);
    if (!items.empty())
        EncodeFiles(e, items);
    e.Byte(kEnd);
    return std::move(e.bytes);
}

std::vector<uint8_t> EncodeSignatureHeader(uint64_t headerOffset,
                                           const std::vector<uint8_t>& header) {
    Encoder start;  // the part that the start CRC covers
    start.Fixed(headerOffset, 8);
    start.Fixed(header.size(), 8);
    start.Fixed(lzma_crc32(header.data(), header.size(), 0), 4);
    Encoder e;
    for (uint8_t b : kSignature)
        e.Byte(b);
    for (uint8_t b : {0x00, 0x04})  // format version 0.4
        e.Byte(b);
    e.Fixed(lzma_crc32(start.bytes.data(), start.bytes.size(), 0), 4);
    e.bytes.insert(e.bytes.end(), start.bytes.begin(), start.bytes.end());
    return std::move(e.bytes);
}

}  // namespace enqx::release
