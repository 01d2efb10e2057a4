#include "extract/block_items.h"

#include <lzma.h>

#include <memory>
#include <optional>
#include <string>

#include "extract/lzma2_stream.h"

namespace enqx {
namespace {

// Written bytes are passed on about this often (and at the end of the block).
constexpr uint64_t kProgressStep = 1 << 20;
// The direct decoder's pieces: large enough for few writes, small enough that a stop, looked at
// before each piece, ends the block soon.
constexpr size_t kPieceSize = 256 << 10;

// The data of the block's items, one item after the other.
class ItemData {
  public:
    virtual ~ItemData() = default;
    // Moves to the item at `index` of the archive (the block's next one); false when it cannot
    // be read.
    virtual bool Start(size_t index, const ArchiveItem& surveyed) = 0;
    // The next piece of the current item; End once its data is complete and checked.
    virtual ReadResult Read(const void*& data, size_t& size) = 0;
    virtual std::string ErrorText() const = 0;
};

// Through libarchive: a fresh reader passes over the blocks before the wanted one unread.
class ReaderItemData : public ItemData {
  public:
    explicit ReaderItemData(const std::function<bool(ArchiveReader&)>& open) {
        opened_ = reader_.ready() && open(reader_);
    }
    bool opened() const { return opened_; }

    bool Start(size_t index, const ArchiveItem& surveyed) override {
        ArchiveItem item;
        while (position_ <= index) {
            if (reader_.Next(item) != ReadResult::Ok)
                return false;
            ++position_;
        }
        if (item.path != surveyed.path || item.kind != surveyed.kind) {
            changed_ = true;
            return false;
        }
        return true;
    }
    ReadResult Read(const void*& data, size_t& size) override {
        return reader_.ReadBlock(data, size);
    }
    std::string ErrorText() const override {
        return changed_ ? "the archive changed while it was read" : reader_.ErrorText();
    }

  private:
    ArchiveReader reader_;
    bool opened_ = false;
    bool changed_ = false;
    size_t position_ = 0;  // the index of the item the reader's next header belongs to
};

// Straight from the block's LZMA2 stream, each item cut at the size the end header gives and
// checked against its CRC.
class Lzma2ItemData : public ItemData {
  public:
    Lzma2ItemData(const ArchiveBlock& block, int fd)
        : block_(block),
          stream_(fd, block.packedStart, block.packedEnd, *block.lzma2Dictionary,
                  block.unpackedSize) {}
    bool ready() const { return stream_.ready(); }

    bool Start(size_t index, const ArchiveItem& surveyed) override {
        if (next_ >= block_.items.size() || block_.items[next_] != index ||
            surveyed.size != block_.itemSizes[next_])
            return Fail("the item does not match the end header");
        left_ = block_.itemSizes[next_];
        crc_ = block_.itemCrcs[next_];
        actualCrc_ = 0;
        ++next_;
        return true;
    }
    ReadResult Read(const void*& data, size_t& size) override {
        if (left_ == 0) {
            if (crc_ && *crc_ != actualCrc_) {
                Fail("CRC error");
                return ReadResult::Failed;
            }
            return ReadResult::End;
        }
        const uint8_t* piece = nullptr;
        if (!stream_.Decode(static_cast<size_t>(std::min<uint64_t>(left_, kPieceSize)), piece,
                            size))
            return ReadResult::Failed;
        if (crc_)
            actualCrc_ = lzma_crc32(piece, size, actualCrc_);
        left_ -= size;
        data = piece;
        return ReadResult::Ok;
    }
    std::string ErrorText() const override { return error_.empty() ? stream_.ErrorText() : error_; }

  private:
    bool Fail(const char* why) {
        error_ = why;
        return false;
    }

    const ArchiveBlock& block_;
    Lzma2Stream stream_;
    size_t next_ = 0;  // the block's next item
    uint64_t left_ = 0;
    std::optional<uint32_t> crc_;
    uint32_t actualCrc_ = 0;
    std::string error_;
};

}  // namespace

bool DecodesDirectly(const ArchiveBlock& block, const std::vector<ArchiveItem>& items) {
    if (!block.lzma2Dictionary || block.itemSizes.size() != block.items.size() ||
        block.itemCrcs.size() != block.items.size())
        return false;
    for (size_t index : block.items) {
        if (index >= items.size() || items[index].kind != ItemKind::File || items[index].encrypted)
            return false;
    }
    return true;
}

namespace {

std::unique_ptr<ItemData> OpenItemData(const BlockItemsJob& job) {
    if (job.archiveFd >= 0 && DecodesDirectly(*job.block, *job.items)) {
        auto direct = std::make_unique<Lzma2ItemData>(*job.block, job.archiveFd);
        if (direct->ready())
            return direct;
    }
    auto reader = std::make_unique<ReaderItemData>(job.openReader);
    if (!reader->opened())
        return nullptr;
    return reader;
}

class BlockWriter {
  public:
    explicit BlockWriter(const BlockItemsJob& job) : job_(job), callback_(*job.callback) {}

    BlockItemsResult Run() {
        data_ = OpenItemData(job_);
        if (!data_)
            return Failed("ERROR: can not open the file as archive");
        for (size_t index : job_.block->items) {
            if (job_.stopping())
                return BlockItemsResult::Stopped;
            const BlockItemsResult result = WriteItem(index);
            if (result != BlockItemsResult::Ok)
                return result;
        }
        if (unreported_ > 0)
            job_.written(unreported_);
        return BlockItemsResult::Ok;
    }

  private:
    BlockItemsResult WriteItem(size_t index) {
        const ArchiveItem& item = (*job_.items)[index];
        if (!data_->Start(index, item))
            return Failed("ERROR: " + data_->ErrorText());
        if (callback_.GetStream(item, AskMode::Extract) != kStatusOk)
            return BlockItemsResult::Failed;
        callback_.PrepareOperation(AskMode::Extract);
        for (;;) {
            if (job_.stopping())
                return BlockItemsResult::Stopped;  // the callback removes the unfinished file
            const void* piece = nullptr;
            size_t size = 0;
            const ReadResult read = data_->Read(piece, size);
            if (read == ReadResult::End)
                break;
            if (read == ReadResult::Failed) {
                // libarchive reports a data CRC error as a warning: any failure is a data error.
                callback_.SetOperationResult(OperationResult::DataError);
                return Failed("ERROR: " + data_->ErrorText());
            }
            if (!callback_.Write(piece, size))
                return Failed("\nERROR: can not write output file");
            unreported_ += size;
            if (unreported_ >= kProgressStep) {
                job_.written(unreported_);
                unreported_ = 0;
            }
        }
        if (callback_.SetOperationResult(OperationResult::Ok) != kStatusOk)
            return BlockItemsResult::Failed;
        return BlockItemsResult::Ok;
    }

    BlockItemsResult Failed(const std::string& line) {
        if (job_.reportErrors)
            callback_.ReportLine(line);
        return BlockItemsResult::Failed;
    }

    const BlockItemsJob& job_;
    CQn7zEctractCallback& callback_;
    std::unique_ptr<ItemData> data_;
    uint64_t unreported_ = 0;  // written, not yet passed on
};

}  // namespace

BlockItemsResult WriteBlockItems(const BlockItemsJob& job) {
    return BlockWriter(job).Run();
}

}  // namespace enqx
