#include "extract/lzma2_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

extern "C" {
#include <lzma/LzmaDec.h>
// Defined by LzmaDec.c for LZMA2's chunks but not declared by its header.
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);
}

namespace enqx {
namespace {

constexpr size_t kInputSize = 256 << 10;
constexpr size_t kSmallestDictionary = 4096;
// LZMA2 limits the literal context and position bits together.
constexpr unsigned kMaxLiteralBits = 4;

void* Allocate(void*, size_t size) {
    return std::malloc(size);
}
void Release(void*, void* address) {
    std::free(address);
}
ISzAlloc kAllocator = {Allocate, Release};

// The dictionary size an LZMA2 property byte declares (40 stands for 4 GiB - 1).
uint64_t DictionarySize(uint8_t property) {
    if (property == 40)
        return 0xFFFFFFFFu;
    return uint64_t{2u | (property & 1u)} << (property / 2 + 11);
}

// A ring dictionary: its bytes are never read before the decoder writes them. A moved-from one is
// empty.
struct Dictionary {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;

    Dictionary() = default;
    Dictionary(Dictionary&& other) noexcept
        : bytes(std::move(other.bytes)), size(std::exchange(other.size, 0)) {}
    Dictionary& operator=(Dictionary&& other) noexcept {
        bytes = std::move(other.bytes);
        size = std::exchange(other.size, 0);
        return *this;
    }
};

// The dictionary of this thread's last stream, kept for its next one: a thread decodes its
// blocks one after the other, and a fresh dictionary of tens of MiB for each block left the
// freed ones in the allocator's per-thread arenas (peak memory up to half as much again).
thread_local Dictionary tSpareDictionary;

}  // namespace

struct Lzma2Stream::Decoder {
    CLzmaDec state;
    Dictionary dictionary;

    Decoder() { LzmaDec_Construct(&state); }
    ~Decoder() {
        LzmaDec_FreeProbs(&state, &kAllocator);
        if (dictionary.size > tSpareDictionary.size)
            tSpareDictionary = std::move(dictionary);
    }
    // At least `size` bytes of dictionary, the thread's spare one when it is large enough.
    void Reserve(size_t size) {
        if (tSpareDictionary.size >= size)
            dictionary = std::move(tSpareDictionary);
        if (dictionary.size < size) {
            dictionary.bytes.reset(new (std::nothrow) uint8_t[size]);
            dictionary.size = dictionary.bytes ? size : 0;
        }
    }
};

Lzma2Stream::Lzma2Stream(int fd, uint64_t start, uint64_t end, uint8_t dictionaryProperty,
                         uint64_t unpackedSize)
    : fd_(fd),
      fileAt_(start),
      fileEnd_(std::max(start, end)),
      unpackedSize_(unpackedSize),
      decoder_(std::make_unique<Decoder>()) {
    if (dictionaryProperty > 40) {
        Fail("unsupported dictionary");
        return;
    }
    const uint64_t declared = DictionarySize(dictionaryProperty);
    // The probabilities for the largest literal coder LZMA2 allows, so that a chunk's new
    // properties never need more; the declared dictionary for the distances it checks.
    const uint8_t properties[LZMA_PROPS_SIZE] = {
        static_cast<uint8_t>(kMaxLiteralBits), static_cast<uint8_t>(declared),
        static_cast<uint8_t>(declared >> 8), static_cast<uint8_t>(declared >> 16),
        static_cast<uint8_t>(declared >> 24)};
    if (LzmaDec_AllocateProbs(&decoder_->state, properties, LZMA_PROPS_SIZE, &kAllocator) !=
        SZ_OK) {
        Fail("out of memory");
        return;
    }
    // A dictionary larger than the whole output is never filled: the ring need hold no more.
    const uint64_t ring = std::max<uint64_t>(kSmallestDictionary, std::min(declared, unpackedSize));
    decoder_->Reserve(ring);
    if (!decoder_->dictionary.bytes) {
        Fail("out of memory");
        return;
    }
    decoder_->state.dic = decoder_->dictionary.bytes.get();
    decoder_->state.dicBufSize = ring;
    decoder_->state.dicPos = 0;
    input_.resize(kInputSize);
    ready_ = true;
}

Lzma2Stream::~Lzma2Stream() = default;

bool Lzma2Stream::Fail(const char* why) {
    if (error_.empty())
        error_ = why;
    ready_ = false;
    return false;
}

bool Lzma2Stream::Fill() {
    if (inputAt_ > 0) {
        std::memmove(input_.data(), input_.data() + inputAt_, Available());
        inputEnd_ -= inputAt_;
        inputAt_ = 0;
    }
    const size_t room = std::min<uint64_t>(input_.size() - inputEnd_, fileEnd_ - fileAt_);
    if (room == 0)
        return false;
    ssize_t got;
    do {
        got = ::pread(fd_, input_.data() + inputEnd_, room, static_cast<off_t>(fileAt_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    inputEnd_ += static_cast<size_t>(got);
    fileAt_ += static_cast<uint64_t>(got);
    return true;
}

bool Lzma2Stream::Byte(uint8_t& value) {
    if (Available() == 0 && !Fill())
        return false;
    value = input_[inputAt_++];
    return true;
}

bool Lzma2Stream::ReadChunkHeader() {
    uint8_t control = 0;
    if (!Byte(control))
        return Fail("truncated data");
    if (control == 0x00) {
        chunk_ = Chunk::Ended;
        return true;
    }
    uint8_t size[4] = {};
    if (control < 0x80) {
        // A stored chunk, with (1) or without (2) a dictionary reset.
        if (control > 2 || (control == 2 && needDictionaryReset_))
            return Fail("damaged data");
        if (!Byte(size[0]) || !Byte(size[1]))
            return Fail("truncated data");
        const bool resetDictionary = control == 1;
        if (resetDictionary) {
            needProperties_ = true;
            needStateReset_ = true;
        }
        needDictionaryReset_ = false;
        LzmaDec_InitDicAndState(&decoder_->state, resetDictionary, False);
        chunkUnpacked_ = ((uint32_t{size[0]} << 8) | size[1]) + 1;
        chunk_ = Chunk::Stored;
        return true;
    }
    for (uint8_t& byte : size) {
        if (!Byte(byte))
            return Fail("truncated data");
    }
    chunkUnpacked_ = ((uint32_t{control & 0x1Fu} << 16) | (uint32_t{size[0]} << 8) | size[1]) + 1;
    chunkPacked_ = ((uint32_t{size[2]} << 8) | size[3]) + 1;
    const unsigned reset = (control >> 5) & 3;  // 1 state, 2 also properties, 3 also dictionary
    if (reset >= 2) {
        uint8_t properties = 0;
        if (!Byte(properties))
            return Fail("truncated data");
        if (properties >= 9 * 5 * 5)
            return Fail("damaged data");
        CLzmaProps& props = decoder_->state.prop;
        props.lc = properties % 9;
        props.lp = properties / 9 % 5;
        props.pb = properties / 45;
        if (props.lc + props.lp > kMaxLiteralBits)
            return Fail("damaged data");
        needProperties_ = false;
    } else if (needProperties_) {
        return Fail("damaged data");
    }
    const bool resetDictionary = reset == 3;
    const bool resetState = reset > 0;
    if ((!resetDictionary && needDictionaryReset_) || (!resetState && needStateReset_))
        return Fail("damaged data");
    LzmaDec_InitDicAndState(&decoder_->state, resetDictionary, resetState);
    needDictionaryReset_ = false;
    needStateReset_ = false;
    chunk_ = Chunk::Lzma;
    return true;
}

bool Lzma2Stream::CopyStored(size_t limit, size_t& size) {
    if (Available() == 0 && !Fill())
        return Fail("truncated data");
    CLzmaDec& state = decoder_->state;
    const size_t count = std::min({limit, size_t{chunkUnpacked_}, Available()});
    std::memcpy(state.dic + state.dicPos, input_.data() + inputAt_, count);
    // What LzmaDec does for a stored chunk: the bytes count towards the distances a match may
    // reach.
    if (state.checkDicSize == 0 && state.prop.dicSize - state.processedPos <= count)
        state.checkDicSize = state.prop.dicSize;
    state.processedPos += static_cast<UInt32>(count);
    state.dicPos += count;
    inputAt_ += count;
    chunkUnpacked_ -= static_cast<uint32_t>(count);
    size = count;
    if (chunkUnpacked_ == 0)
        chunk_ = Chunk::Header;
    return true;
}

bool Lzma2Stream::DecodeLzma(size_t limit, size_t& size) {
    CLzmaDec& state = decoder_->state;
    for (;;) {
        if (Available() == 0 && chunkPacked_ > 0 && !Fill())
            return Fail("truncated data");
        const size_t wanted = std::min(limit, size_t{chunkUnpacked_});
        const bool chunkEnds = wanted == chunkUnpacked_;
        SizeT inputSize = std::min(Available(), size_t{chunkPacked_});
        const SizeT start = state.dicPos;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result =
            LzmaDec_DecodeToDic(&state, start + wanted, input_.data() + inputAt_, &inputSize,
                                chunkEnds ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        inputAt_ += inputSize;
        chunkPacked_ -= static_cast<uint32_t>(inputSize);
        const size_t produced = state.dicPos - start;
        chunkUnpacked_ -= static_cast<uint32_t>(produced);
        if (result != SZ_OK)
            return Fail("damaged data");
        if (chunkUnpacked_ == 0) {
            // A chunk ends with its range coder finished and every packed byte taken.
            if (chunkPacked_ != 0 || status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
                return Fail("damaged data");
            chunk_ = Chunk::Header;
        }
        if (produced > 0) {
            size = produced;
            return true;
        }
        if (chunk_ == Chunk::Header)
            return true;  // an empty piece; the caller asks again
        if (inputSize == 0) {
            // The decoder needs bytes it has not been given: more of this chunk, if any.
            if (status != LZMA_STATUS_NEEDS_MORE_INPUT || Available() >= chunkPacked_ || !Fill())
                return Fail("damaged data");
        }
    }
}

bool Lzma2Stream::Decode(size_t limit, const uint8_t*& data, size_t& size) {
    size = 0;
    if (!ready_)
        return false;
    if (decoded_ >= unpackedSize_)
        return Fail("the items claim more than their block holds");
    CLzmaDec& state = decoder_->state;
    if (state.dicPos == state.dicBufSize)
        state.dicPos = 0;
    limit = static_cast<size_t>(
        std::min<uint64_t>({limit, state.dicBufSize - state.dicPos, unpackedSize_ - decoded_}));
    const size_t start = state.dicPos;
    while (size == 0 && limit > 0) {
        bool ok = false;
        switch (chunk_) {
            case Chunk::Header:
                ok = ReadChunkHeader();
                break;
            case Chunk::Stored:
                ok = CopyStored(limit, size);
                break;
            case Chunk::Lzma:
                ok = DecodeLzma(limit, size);
                break;
            case Chunk::Ended:
                return Fail("the block ends before its declared size");
        }
        if (!ok)
            return false;
    }
    data = state.dic + start;
    decoded_ += size;
    return size > 0;
}

}  // namespace enqx
