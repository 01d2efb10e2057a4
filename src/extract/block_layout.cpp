#include "extract/block_layout.h"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "extract/seven_zip_format.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

using namespace seven_zip;

// An end header larger than this is not read here (the item-by-item path still reads it).
constexpr uint64_t kMaxHeaderSize = 64u << 20;
constexpr uint64_t kMaxCoderStreams = 32;

// Reads the header's fields, failing (and staying failed) at the first that does not fit.
class HeaderReader {
  public:
    HeaderReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }

    uint8_t Byte() {
        if (!ok_ || at_ >= size_ || !data_)
            return Fail();
        return data_[at_++];
    }
    uint64_t Fixed(int size) {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= uint64_t{Byte()} << (8 * i);
        return value;
    }
    uint64_t Number() {
        const uint8_t first = Byte();
        uint64_t value = 0;
        int extra = 0;
        while (extra < 8 && (first & (0x80 >> extra)))
            ++extra;
        value = Fixed(extra);
        if (extra < 8)
            value |= uint64_t(first & ((0x80u >> extra) - 1)) << (8 * extra);
        return value;
    }
    // A count of things that each take at least a byte of what follows.
    uint64_t Count() {
        const uint64_t n = Number();
        return ok_ && n <= size_ - at_ ? n : Fail();
    }
    void Skip(uint64_t count) {
        if (!ok_ || count > size_ - at_)
            Fail();
        else
            at_ += count;
    }
    const uint8_t* Take(uint64_t count) {
        const uint8_t* start = data_ + at_;
        Skip(count);
        return ok_ ? start : nullptr;
    }
    void Expect(uint8_t id) {
        if (Byte() != id)
            Fail();
    }
    // A bit field of `count` bits, or all set when the leading "all defined" byte says so.
    std::vector<bool> Defined(size_t count) {
        if (Byte() != 0)
            return std::vector<bool>(count, true);
        return Bits(count);
    }
    std::vector<bool> Bits(size_t count) {
        std::vector<bool> bits(count);
        uint8_t current = 0;
        for (size_t i = 0; i < count && ok_; ++i) {
            if (i % 8 == 0)
                current = Byte();
            bits[i] = current & (0x80 >> (i % 8));
        }
        return bits;
    }
    void SkipDigests(size_t count) {
        for (bool defined : Defined(count)) {
            if (defined)
                Skip(4);
        }
    }
    uint8_t Fail() {
        ok_ = false;
        return 0;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

struct Folder {
    bool stored = true;
    uint64_t memory = 0;
    uint64_t unpackedSize = 0;
    std::optional<uint32_t> crc;  // of the whole output
    uint64_t streams = 1;         // items with data
    std::vector<uint64_t> streamSizes;
    std::vector<std::optional<uint32_t>> streamCrcs;  // empty: none given apart
    uint64_t packedStreams = 1;
    std::optional<uint8_t> lzma2Dictionary;  // the folder is one LZMA2 coder
};

// Where the packed streams start (after the signature header) and how long each is.
struct PackedStreams {
    uint64_t position = 0;
    std::vector<uint64_t> sizes;
};

// The memory a coder needs beyond a small constant, from its id and properties; false for a
// coder this reading does not know.
bool CoderMemory(std::string_view id, const uint8_t* props, uint64_t propsSize, uint64_t& memory) {
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{props[at + i]} << (8 * i);
        return v;
    };
    if (id == std::string_view("\x21", 1)) {  // LZMA2
        if (propsSize != 1 || props[0] > 40)
            return false;
        memory =
            props[0] == 40 ? 0xFFFFFFFFu : uint64_t{2u | (props[0] & 1u)} << (props[0] / 2 + 11);
        return true;
    }
    if (id == std::string_view("\x03\x01\x01", 3) || id == std::string_view("\x03\x04\x01", 3)) {
        // LZMA (the dictionary) and PPMd (the model), both after a first byte
        if (propsSize != 5)
            return false;
        memory = le32(1);
        return true;
    }
    // Copy, the branch converters, delta, Deflate and BZip2 need little; AES is refused anyway.
    static const std::string_view kSmall[] = {
        std::string_view("\x00", 1),
        std::string_view("\x03", 1),
        std::string_view("\x03\x03\x01\x03", 4),
        std::string_view("\x03\x03\x01\x1B", 4),
        std::string_view("\x03\x03\x02\x05", 4),
        std::string_view("\x03\x03\x04\x01", 4),
        std::string_view("\x03\x03\x05\x01", 4),
        std::string_view("\x03\x03\x07\x01", 4),
        std::string_view("\x03\x03\x08\x05", 4),
        std::string_view("\x0A", 1),
        std::string_view("\x04\x01\x08", 3),
        std::string_view("\x04\x02\x02", 3),
        std::string_view("\x06\xF1\x07\x01", 4),
    };
    memory = 0;
    for (std::string_view known : kSmall) {
        if (id == known)
            return true;
    }
    return false;
}

void ReadFolder(HeaderReader& r, Folder& folder, uint64_t& outStreams) {
    const uint64_t coders = r.Number();
    if (coders == 0 || coders > kMaxCoderStreams)
        r.Fail();
    uint64_t inStreams = 0;
    outStreams = 0;
    for (uint64_t c = 0; c < coders && r.ok(); ++c) {
        const uint8_t flags = r.Byte();
        if (flags & 0x80)
            r.Fail();  // alternative methods, never written in practice
        const size_t idSize = flags & 0x0F;
        const uint8_t* id = r.Take(idSize);
        uint64_t in = 1, out = 1;
        if (flags & 0x10) {
            in = r.Number();
            out = r.Number();
        }
        uint64_t propsSize = 0;
        const uint8_t* props = nullptr;
        if (flags & 0x20) {
            propsSize = r.Number();
            props = r.Take(propsSize);
        }
        uint64_t memory = 0;
        if (!r.ok() || in > kMaxCoderStreams || out > kMaxCoderStreams ||
            !CoderMemory(std::string_view(reinterpret_cast<const char*>(id), idSize), props,
                         propsSize, memory)) {
            r.Fail();
            return;
        }
        folder.memory = std::max(folder.memory, memory);
        if (idSize != 1 || id[0] != 0x00)
            folder.stored = false;
        if (coders == 1 && in == 1 && out == 1 && idSize == 1 && id[0] == 0x21 && propsSize == 1)
            folder.lzma2Dictionary = props[0];
        inStreams += in;
        outStreams += out;
    }
    if (outStreams == 0 || inStreams + 1 < outStreams || !r.ok()) {
        r.Fail();
        return;
    }
    const uint64_t bindPairs = outStreams - 1;
    for (uint64_t i = 0; i < bindPairs; ++i) {
        r.Number();
        r.Number();
    }
    const uint64_t packed = inStreams - bindPairs;
    if (packed > 1) {
        for (uint64_t i = 0; i < packed; ++i)
            r.Number();
    }
    folder.packedStreams = packed;
}

void ReadPackInfo(HeaderReader& r, PackedStreams& packed) {
    packed.position = r.Number();
    const uint64_t streams = r.Count();
    for (uint8_t id = r.Byte(); r.ok() && id != kEnd; id = r.Byte()) {
        if (id == kSize) {
            packed.sizes.clear();
            for (uint64_t i = 0; i < streams && r.ok(); ++i)
                packed.sizes.push_back(r.Number());
        } else if (id == kCrc) {
            r.SkipDigests(streams);
        } else {
            r.Fail();
        }
    }
}

// Reads the folders; the size of each is that of its one output that no coder reads.
void ReadUnpackInfo(HeaderReader& r, std::vector<Folder>& folders) {
    r.Expect(kFolder);
    folders.resize(r.Count());
    if (r.Byte() != 0)
        r.Fail();  // folders stored elsewhere
    std::vector<uint64_t> outStreams(folders.size());
    for (size_t f = 0; f < folders.size() && r.ok(); ++f)
        ReadFolder(r, folders[f], outStreams[f]);
    r.Expect(kCodersUnpackSize);
    for (size_t f = 0; f < folders.size() && r.ok(); ++f) {
        // The last output is the folder's own in every archive 7-Zip and libarchive write; one
        // that binds otherwise is refused by the item-by-item reader's checks all the same.
        for (uint64_t o = 0; o < outStreams[f]; ++o)
            folders[f].unpackedSize = r.Number();
    }
    for (uint8_t id = r.Byte(); r.ok() && id != kEnd; id = r.Byte()) {
        if (id != kCrc) {
            r.Fail();
            break;
        }
        const std::vector<bool> defined = r.Defined(folders.size());
        for (size_t f = 0; f < folders.size() && r.ok(); ++f) {
            if (defined[f])
                folders[f].crc = static_cast<uint32_t>(r.Fixed(4));
        }
    }
}

// Whether the item CRCs of the sub-streams section include this folder's: a folder of one item
// whose whole output has a CRC lends it to the item instead.
bool DigestsGivenApart(const Folder& folder) {
    return folder.streams != 1 || !folder.crc;
}

void ReadSubStreamsInfo(HeaderReader& r, std::vector<Folder>& folders) {
    uint8_t id = r.Byte();
    if (id == kNumUnpackStream) {
        for (Folder& folder : folders)
            folder.streams = r.Count();
        id = r.Byte();
    }
    if (id == kSize) {
        for (Folder& folder : folders) {
            for (uint64_t s = 1; s < folder.streams && r.ok(); ++s)
                folder.streamSizes.push_back(r.Number());
        }
        id = r.Byte();
    }
    if (id == kCrc) {
        size_t digests = 0;
        for (const Folder& folder : folders) {
            if (DigestsGivenApart(folder))
                digests += folder.streams;
            if (digests > kMaxHeaderSize)
                r.Fail();
        }
        const std::vector<bool> defined = r.Defined(digests);
        size_t next = 0;
        for (Folder& folder : folders) {
            if (!DigestsGivenApart(folder))
                continue;
            for (uint64_t s = 0; s < folder.streams && r.ok(); ++s, ++next) {
                folder.streamCrcs.push_back(
                    defined[next] ? std::optional<uint32_t>(static_cast<uint32_t>(r.Fixed(4)))
                                  : std::nullopt);
            }
        }
        id = r.Byte();
    }
    if (id != kEnd)
        r.Fail();
}

bool ReadStreams(HeaderReader& r, std::vector<Folder>& folders, PackedStreams& packed) {
    uint8_t id = r.Byte();
    if (id == kPackInfo) {
        ReadPackInfo(r, packed);
        id = r.Byte();
    }
    if (id == kUnpackInfo) {
        ReadUnpackInfo(r, folders);
        id = r.Byte();
    }
    if (id == kSubStreamsInfo) {
        ReadSubStreamsInfo(r, folders);
        id = r.Byte();
    }
    return r.ok() && id == kEnd;
}

// The items with data, from the files' properties; only the empty-stream flags matter here.
bool ReadFiles(HeaderReader& r, size_t& count, std::vector<bool>& hasData) {
    count = r.Count();
    hasData.assign(count, true);
    for (uint64_t id = r.Number(); r.ok() && id != kEnd; id = r.Number()) {
        const uint64_t size = r.Number();
        if (id == kEmptyStream) {
            const uint8_t* field = r.Take(size);
            HeaderReader bits(field, field ? size : 0);
            const std::vector<bool> empty = bits.Bits(count);
            if (!bits.ok())
                return false;
            for (size_t i = 0; i < count; ++i)
                hasData[i] = !empty[i];
        } else {
            r.Skip(size);
        }
    }
    return r.ok();
}

}  // namespace

std::optional<BlockLayout> ParseBlockLayout(const uint8_t* header, size_t size) {
    HeaderReader r(header, size);
    if (r.Byte() != kHeader)
        return std::nullopt;  // compressed, or properties this reading does not know
    std::vector<Folder> folders;
    PackedStreams packed;
    uint8_t id = r.Byte();
    if (id == kMainStreamsInfo) {
        if (!ReadStreams(r, folders, packed))
            return std::nullopt;
        id = r.Byte();
    }
    size_t count = 0;
    std::vector<bool> hasData;
    if (id == kFilesInfo) {
        if (!ReadFiles(r, count, hasData))
            return std::nullopt;
        id = r.Byte();
    }
    if (!r.ok() || id != kEnd)
        return std::nullopt;

    BlockLayout layout;
    layout.itemCount = count;
    size_t item = 0;
    // The folders take the packed streams in order, each as many as it reads.
    constexpr uint64_t kMaxOffset = uint64_t{1} << 62;
    uint64_t offset = kSignatureHeaderSize + packed.position;
    size_t stream = 0;
    if (packed.position > kMaxOffset)
        return std::nullopt;
    for (const Folder& folder : folders) {
        ArchiveBlock block;
        block.unpackedSize = folder.unpackedSize;
        block.memory = folder.memory;
        block.stored = folder.stored;
        block.packedStart = offset;
        for (uint64_t s = 0; s < folder.packedStreams; ++s, ++stream) {
            if (stream >= packed.sizes.size() || packed.sizes[stream] > kMaxOffset - offset)
                return std::nullopt;
            offset += packed.sizes[stream];
        }
        block.packedEnd = offset;
        uint64_t claimed = 0;
        for (uint64_t s : folder.streamSizes) {
            claimed += s;
            if (claimed < s || claimed > folder.unpackedSize)
                return std::nullopt;
        }
        if (folder.streams == 0)
            return std::nullopt;  // output that belongs to no item
        for (uint64_t s = 0; s < folder.streams; ++s) {
            while (item < count && !hasData[item])
                ++item;
            if (item == count)
                return std::nullopt;
            block.items.push_back(item++);
        }
        block.lzma2Dictionary = folder.lzma2Dictionary;
        if (folder.streamSizes.size() + 1 == folder.streams) {
            block.itemSizes = folder.streamSizes;
            block.itemSizes.push_back(folder.unpackedSize - claimed);
        }
        if (folder.streamCrcs.size() == folder.streams)
            block.itemCrcs = folder.streamCrcs;
        else if (!DigestsGivenApart(folder))
            block.itemCrcs = {folder.crc};
        else
            block.itemCrcs.assign(folder.streams, std::nullopt);
        layout.blocks.push_back(std::move(block));
    }
    while (item < count && !hasData[item])
        ++item;
    if (item != count)
        return std::nullopt;  // more items with data than the blocks hold
    return layout;
}

namespace {

// Unpacks `packed` into exactly `size` bytes with the one coder `id` (LZMA or LZMA2) and its
// properties.
std::optional<std::vector<uint8_t>> UnpackHeader(std::string_view id, const uint8_t* props,
                                                 uint64_t propsSize,
                                                 const std::vector<uint8_t>& packed,
                                                 uint64_t size) {
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (id == std::string_view("\x03\x01\x01", 3))
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (id == std::string_view("\x21", 1))
        filters[0].id = LZMA_FILTER_LZMA2;
    else
        return std::nullopt;
    if (lzma_properties_decode(&filters[0], nullptr, props, static_cast<size_t>(propsSize)) !=
        LZMA_OK)
        return std::nullopt;
    // A dictionary larger than the output is never used: the header's claim cannot make the
    // decoder reserve more memory than the (bounded) header takes.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->dict_size =
        static_cast<uint32_t>(std::clamp<uint64_t>(size, LZMA_DICT_SIZE_MIN, options->dict_size));
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret ready = lzma_raw_decoder(&stream, filters);
    std::free(filters[0].options);
    if (ready != LZMA_OK)
        return std::nullopt;
    std::vector<uint8_t> out(size);
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result = LZMA_OK;
    while (stream.avail_out > 0 && result == LZMA_OK) {
        const size_t before = stream.avail_in + stream.avail_out;
        result = lzma_code(&stream, LZMA_FINISH);
        if (stream.avail_in + stream.avail_out == before && result == LZMA_OK)
            break;  // no progress: the packed bytes end too early
    }
    lzma_end(&stream);
    if (stream.avail_out != 0 || (result != LZMA_OK && result != LZMA_STREAM_END))
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> DecodeEncodedHeader(const uint8_t* header, size_t size,
                                                        const ArchiveBytesReader& readAt) {
    HeaderReader r(header, size);
    if (r.Byte() != kEncodedHeader)
        return std::nullopt;
    // Packed stream: where it starts, one stream, its size.
    r.Expect(kPackInfo);
    const uint64_t packPosition = r.Number();
    if (r.Number() != 1)
        r.Fail();
    uint64_t packSize = 0;
    for (uint8_t id = r.Byte(); r.ok() && id != kEnd; id = r.Byte()) {
        if (id == kSize)
            packSize = r.Number();
        else if (id == kCrc)
            r.SkipDigests(1);
        else
            r.Fail();
    }
    // One folder of one simple coder, stored here (not elsewhere).
    r.Expect(kUnpackInfo);
    r.Expect(kFolder);
    if (r.Number() != 1 || r.Byte() != 0 || r.Number() != 1)
        r.Fail();
    const uint8_t flags = r.Byte();
    if (flags & 0x90)
        r.Fail();  // several streams or alternative methods: not a header coder
    const size_t idSize = flags & 0x0F;
    const uint8_t* id = r.Take(idSize);
    uint64_t propsSize = 0;
    const uint8_t* props = nullptr;
    if (flags & 0x20) {
        propsSize = r.Number();
        props = r.Take(propsSize);
    }
    r.Expect(kCodersUnpackSize);
    const uint64_t unpackedSize = r.Number();
    std::optional<uint32_t> crc;
    for (uint8_t section = r.Byte(); r.ok() && section != kEnd; section = r.Byte()) {
        if (section != kCrc) {
            r.Fail();
            break;
        }
        if (r.Defined(1)[0])
            crc = static_cast<uint32_t>(r.Fixed(4));
    }
    r.Expect(kEnd);  // the end of the streams' description
    if (!r.ok() || !id || packSize == 0 || packSize > kMaxHeaderSize || unpackedSize == 0 ||
        unpackedSize > kMaxHeaderSize || packPosition > (uint64_t{1} << 62))
        return std::nullopt;
    std::vector<uint8_t> packed(packSize);
    if (!readAt(packPosition, packed.data(), packed.size()))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> unpacked =
        UnpackHeader(std::string_view(reinterpret_cast<const char*>(id), idSize), props, propsSize,
                     packed, unpackedSize);
    if (!unpacked || (crc && lzma_crc32(unpacked->data(), unpacked->size(), 0) != *crc))
        return std::nullopt;
    return unpacked;
}

std::optional<std::vector<uint8_t>> PlainEndHeader(std::vector<uint8_t> header,
                                                   const ArchiveBytesReader& readAt) {
    // 7-Zip itself follows a few levels of encoding; one is what every writer makes.
    for (int level = 0; level < 4; ++level) {
        if (header.empty() || header[0] != kEncodedHeader)
            return header;
        std::optional<std::vector<uint8_t>> decoded =
            DecodeEncodedHeader(header.data(), header.size(), readAt);
        if (!decoded)
            return std::nullopt;
        header = std::move(*decoded);
    }
    return std::nullopt;
}

std::optional<BlockLayout> ReadBlockLayout(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    uint8_t start[kSignatureHeaderSize];
    if (!fd.valid() || ::pread(fd.get(), start, sizeof start, 0) != sizeof start ||
        std::memcmp(start, kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    HeaderReader r(start + 12, 16);
    const uint64_t offset = r.Fixed(8);
    const uint64_t size = r.Fixed(8);
    if (size == 0 || size > kMaxHeaderSize || offset > (uint64_t{1} << 62))
        return std::nullopt;
    std::vector<uint8_t> header(size);
    if (::pread(fd.get(), header.data(), size, static_cast<off_t>(kSignatureHeaderSize + offset)) !=
        static_cast<ssize_t>(size))
        return std::nullopt;
    const auto readAt = [&fd](uint64_t at, uint8_t* out, size_t count) {
        return at <= (uint64_t{1} << 62) &&
               ::pread(fd.get(), out, count, static_cast<off_t>(kSignatureHeaderSize + at)) ==
                   static_cast<ssize_t>(count);
    };
    const std::optional<std::vector<uint8_t>> plain = PlainEndHeader(std::move(header), readAt);
    if (!plain)
        return std::nullopt;
    return ParseBlockLayout(plain->data(), plain->size());
}

}  // namespace enqx
