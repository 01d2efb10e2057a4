// One LZMA2 stream (the single coder of a 7z solid block) decoded from an archive file by the LZMA
// SDK's decoder into a ring dictionary, whose bytes the caller writes out as they are: nothing
// decoded is copied on the way. liblzma (through libarchive) spends much of its time in libc
// calls copying matches and its output; this decoder copies matches inline and hands its
// dictionary out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace enqx {

class Lzma2Stream {
  public:
    // The packed stream lies at [start, end) of the file `fd` (not owned), its coder's one
    // property byte is `dictionaryProperty`, and it unpacks to exactly `unpackedSize` bytes.
    Lzma2Stream(int fd, uint64_t start, uint64_t end, uint8_t dictionaryProperty,
                uint64_t unpackedSize);
    ~Lzma2Stream();
    Lzma2Stream(const Lzma2Stream&) = delete;
    Lzma2Stream& operator=(const Lzma2Stream&) = delete;

    // False when the property is not one of LZMA2's or the dictionary could not be had.
    bool ready() const { return ready_; }

    // Decodes the next bytes, at most `limit`: `data` points into the dictionary and stays valid
    // until the next call. False on damaged or truncated data, a failed read, or a request beyond
    // the declared size; ErrorText says which.
    bool Decode(size_t limit, const uint8_t*& data, size_t& size);

    const std::string& ErrorText() const { return error_; }

  private:
    struct Decoder;  // the SDK's decoder state, kept out of this header with its macros

    bool ReadChunkHeader();
    bool DecodeLzma(size_t limit, size_t& size);
    bool CopyStored(size_t limit, size_t& size);
    // Moves what is left of the input to the buffer's front and reads more; false when nothing
    // more can be read.
    bool Fill();
    bool Byte(uint8_t& value);
    size_t Available() const { return inputEnd_ - inputAt_; }
    bool Fail(const char* why);

    enum class Chunk { Header, Lzma, Stored, Ended };

    const int fd_;
    uint64_t fileAt_;
    const uint64_t fileEnd_;
    const uint64_t unpackedSize_;
    std::unique_ptr<Decoder> decoder_;
    std::vector<uint8_t> input_;
    size_t inputAt_ = 0;
    size_t inputEnd_ = 0;
    Chunk chunk_ = Chunk::Header;
    uint32_t chunkUnpacked_ = 0;
    uint32_t chunkPacked_ = 0;
    bool needDictionaryReset_ = true;
    bool needProperties_ = true;
    bool needStateReset_ = true;
    uint64_t decoded_ = 0;
    bool ready_ = false;
    std::string error_;
};

}  // namespace enqx
