/*
 * Builds the package in three passes. Plan stats every item and records its header.
 * GroupIntoBlocks gathers the files with data into blocks. CompressBlocks packs each block on
 * worker threads into its own unnamed temporary file. WritePackage then lays the archive out as a
 * placeholder for the signature header, the packed blocks in order, and the encoded header, and
 * finally writes the signature header over the placeholder. Blocks hold pointers into the planned
 * items, which hold pointers into the caller's items, so both vectors must stay unchanged until
 * the package is written.
 */
#include "package_writer.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace enqx::release {
namespace {

// One MiB: the size of each compressor's input and output buffers and of the buffer used when
// copying blocks into the package.
constexpr size_t kBufferSize = 1 << 20;
// The smallest dictionary worth declaring; a block smaller than the preset's dictionary declares
// only what it needs, which is what an installer then reserves to decode it.
constexpr uint32_t kMinDictionary = 1 << 16;

// The source pointer refers into the caller's items; size is 0 for folders and for empty files.
struct PlannedItem {
    const PackageItem* source;
    HeaderItem header;
    uint64_t size = 0;
};

// Items are listed in the order their data is concatenated in the block; packed collects the
// method, dictionary, packed size and per-item sizes and CRCs for the header.
struct PlannedBlock {
    std::vector<const PlannedItem*> items;
    uint64_t inputSize = 0;
    PackedBlock packed;
    UniqueFd data;  // the packed stream, in an unnamed temporary file
};

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Opens an item's source, checking that it is still what the plan saw.
bool OpenSource(const PlannedItem& item, UniqueFd& fd, std::string& error) {
    // O_NOFOLLOW makes a link that replaced the planned file fail to open instead of being read
    // through.
    fd = UniqueFd(::open(item.source->source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        error = Reason(item.source->source);
        return false;
    }
    // A size different from the planned one would not match the sizes already used to group
    // blocks, so it counts as a change.
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != item.size) {
        error = item.source->source + ": changed while packing";
        return false;
    }
    return true;
}

bool Plan(const std::vector<PackageItem>& items, std::vector<PlannedItem>& planned,
          std::string& error) {
    // Reserving up front keeps every PlannedItem at a fixed address while the loop runs;
    // GroupIntoBlocks later stores pointers to them.
    planned.reserve(items.size());
    for (const PackageItem& item : items) {
        struct stat st {};
        if (::lstat(item.source.c_str(), &st) != 0) {
            error = Reason(item.source);
            return false;
        }
        // lstat does not follow links, so a link in place of a file or folder fails here as a
        // change.
        if (item.folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
            error = item.source + ": changed while packing";
            return false;
        }
        PlannedItem p;
        p.source = &item;
        p.size = item.folder ? 0 : static_cast<uint64_t>(st.st_size);
        p.header.path = item.path;
        p.header.folder = item.folder;
        p.header.hasData = p.size > 0;
        p.header.modified = st.st_mtim;
        // Only the type bit and the nine permission bits are kept; setuid, setgid and sticky bits
        // are dropped.
        p.header.mode = (item.folder ? S_IFDIR : S_IFREG) | (st.st_mode & 0777);
        planned.push_back(std::move(p));
    }
    return true;
}

// Files in order, a new block whenever the next file would take the current one past the size.
std::vector<PlannedBlock> GroupIntoBlocks(const std::vector<PlannedItem>& items,
                                          uint64_t blockSize) {
    std::vector<PlannedBlock> blocks;
    for (const PlannedItem& item : items) {
        if (!item.header.hasData)
            continue;
        // A file larger than the block size still gets a block of its own. With 32 MiB blocks and
        // files of 20, 20 and 40 MiB, the result is three blocks: 20+20 would exceed 32, and so
        // would 20+40. Folders and empty files are skipped because they have no stream.
        if (blocks.empty() ||
            (!blocks.back().items.empty() && blocks.back().inputSize + item.size > blockSize))
            blocks.emplace_back();
        blocks.back().items.push_back(&item);
        blocks.back().inputSize += item.size;
    }
    return blocks;
}

UniqueFd TemporaryFile(const std::string& folder, std::string& error) {
    // O_TMPFILE makes an unnamed file in the package's folder; it vanishes when the descriptor
    // closes, so failures leave nothing behind.
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd.valid())
        error = Reason("cannot make a temporary file in " + folder);
    return fd;
}

// Packs one block into its temporary file and fills in its PackedBlock. The order of calls is
// Start, then Feed for each read, then Finish; every path ends with lzma_end in the destructor.
class BlockCompressor {
  public:
    BlockCompressor(const PackageOptions& options, PlannedBlock& block)
        : options_(options), block_(block), in_(kBufferSize), out_(kBufferSize) {}
    ~BlockCompressor() { lzma_end(&stream_); }

    // The shared failure flag is checked before each item, so the other threads stop between files
    // once any block fails.
    bool Run(const std::string& folder, const std::atomic<bool>& failed, std::string& error) {
        block_.data = TemporaryFile(folder, error);
        if (!block_.data.valid() || !Start(error))
            return false;
        for (const PlannedItem* item : block_.items) {
            UniqueFd fd;
            if (failed || !OpenSource(*item, fd, error))
                return false;
            uint32_t crc = 0;
            uint64_t left = item->size;
            while (left > 0) {
                const ssize_t n =
                    ::read(fd.get(), in_.data(), std::min<uint64_t>(left, in_.size()));
                // A read interrupted by a signal is retried. A zero read before the planned size
                // is reached means the file shrank.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    error = n < 0 ? Reason(item->source->source)
                                  : item->source->source + ": changed while packing";
                    return false;
                }
                // The CRC is chained over each read, so each item ends with the CRC of its whole
                // content.
                crc = lzma_crc32(in_.data(), static_cast<size_t>(n), crc);
                if (!Feed(in_.data(), static_cast<size_t>(n), error))
                    return false;
                left -= static_cast<uint64_t>(n);
            }
            // Sizes and CRCs are appended in item order, which is the order the header writes the
            // substreams in.
            block_.packed.itemSizes.push_back(item->size);
            block_.packed.itemCrcs.push_back(crc);
        }
        return Finish(error);
    }

  private:
    bool Start(std::string& error) {
        block_.packed.method = options_.method;
        if (options_.method == BlockMethod::Copy)
            return true;
        lzma_options_lzma lzma{};
        // lzma_lzma_preset returns true for an unknown preset level.
        if (lzma_lzma_preset(&lzma, options_.preset)) {
            error = "unsupported compression preset";
            return false;
        }
        // The dictionary is the smaller of the preset's and the block's input, but never below 64
        // KiB. For example, a 100 KiB block under preset 6 gives 102400. The property for 102400
        // is 10, since property 9 gives 3<<15 = 98304, which is too small. The size is then set to
        // 2<<16 = 131072, so the encoder and the header agree on 128 KiB.
        const uint64_t needed = std::max<uint64_t>(block_.inputSize, kMinDictionary);
        lzma.dict_size = static_cast<uint32_t>(std::min<uint64_t>(lzma.dict_size, needed));
        // The property rounds the size up; the encoder then uses what is declared.
        const uint8_t property = Lzma2DictionaryProperty(lzma.dict_size);
        lzma.dict_size = (2u | (property & 1u)) << (property / 2 + 11);
        block_.packed.dictionary = lzma.dict_size;
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_encoder(&stream_, filters) != LZMA_OK) {
            error = "cannot start the LZMA2 encoder (out of memory?)";
            return false;
        }
        return true;
    }

    // In copy mode the input goes straight to the temporary file; otherwise the encoder is run
    // until it has taken all the input, and each call drains what fits in the output buffer.
    bool Feed(const uint8_t* data, size_t size, std::string& error) {
        if (options_.method == BlockMethod::Copy)
            return Emit(data, size, error);
        stream_.next_in = data;
        stream_.avail_in = size;
        while (stream_.avail_in > 0) {
            if (!Code(LZMA_RUN, error))
                return false;
        }
        return true;
    }

    bool Finish(std::string& error) {
        if (options_.method == BlockMethod::Lzma2) {
            lzma_ret ret;
            // LZMA_FINISH may need several calls before it returns LZMA_STREAM_END, each one
            // emptying the output buffer again.
            do {
                stream_.next_out = out_.data();
                stream_.avail_out = out_.size();
                ret = lzma_code(&stream_, LZMA_FINISH);
                if ((ret != LZMA_OK && ret != LZMA_STREAM_END) ||
                    !Emit(out_.data(), out_.size() - stream_.avail_out, error)) {
                    // Emit may already have set an error from the write; that reason is kept.
                    if (error.empty())
                        error = "LZMA2 encoder failed";
                    return false;
                }
            } while (ret != LZMA_STREAM_END);
        }
        return true;
    }

    // With LZMA_RUN, the encoder reports LZMA_OK while it works; anything else ends the block.
    bool Code(lzma_action action, std::string& error) {
        stream_.next_out = out_.data();
        stream_.avail_out = out_.size();
        if (lzma_code(&stream_, action) != LZMA_OK) {
            error = "LZMA2 encoder failed";
            return false;
        }
        return Emit(out_.data(), out_.size() - stream_.avail_out, error);
    }

    bool Emit(const uint8_t* data, size_t size, std::string& error) {
        if (!WriteFully(block_.data.get(), data, size)) {
            error = Reason("writing a block of the package");
            return false;
        }
        // The packed size counted here is what CopyBlock later copies back out and what the header
        // records.
        block_.packed.packedSize += size;
        return true;
    }

    const PackageOptions& options_;
    PlannedBlock& block_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
};

// Compresses every block, the blocks shared out among the threads in order.
bool CompressBlocks(std::vector<PlannedBlock>& blocks, const std::string& folder,
                    const PackageOptions& options, std::string& error) {
    // hardware_concurrency may return 0. The clamp then brings the count to 1, and it never
    // exceeds the number of blocks, so with no blocks only the calling thread runs.
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp<unsigned>(threads, 1, std::max<size_t>(blocks.size(), 1));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    auto work = [&] {
        // Each thread takes the next block index from the shared counter until the blocks run out
        // or any block fails.
        for (size_t i; !failed && (i = next++) < blocks.size();) {
            std::string problem;
            bool ok = false;
            try {
                ok = BlockCompressor(options, blocks[i]).Run(folder, failed, problem);
            } catch (const std::exception& e) {
                problem = e.what();
            }
            if (!ok) {
                std::lock_guard guard(errorLock);
                // Only the first failure writes its reason into error; the lock keeps the
                // assignment from racing with another failing thread.
                if (!failed.exchange(true))
                    error = problem;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    // The calling thread works too, so threads counts it; the pool holds threads minus one.
    work();
    for (std::thread& thread : pool)
        thread.join();
    return !failed;
}

bool CopyBlock(const PlannedBlock& block, int out, std::vector<uint8_t>& buffer,
               std::string& error) {
    uint64_t offset = 0;
    // Reads back exactly the counted packed size. Reaching end of file earlier is reported as a
    // write failure of the package.
    while (offset < block.packed.packedSize) {
        const ssize_t n =
            ::pread(block.data.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !WriteFully(out, buffer.data(), static_cast<size_t>(n))) {
            error = Reason("writing the package");
            return false;
        }
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

bool WritePackage(const std::vector<PackageItem>& items, const std::string& path,
                  const PackageOptions& options, std::string& error) {
    std::vector<PlannedItem> planned;
    if (!Plan(items, planned, error))
        return false;
    std::vector<PlannedBlock> blocks =
        GroupIntoBlocks(planned, std::max<uint64_t>(options.blockSize, 1));
    // A path with no folder part gives an empty parent, so the temporary files go to the current
    // folder.
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    if (!CompressBlocks(blocks, folder, options, error))
        return false;

    // The output is opened only after every block is packed, so a failed compression leaves any
    // existing file at path untouched.
    UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.valid()) {
        error = Reason("cannot write the package " + path);
        return false;
    }
    std::vector<uint8_t> buffer(kBufferSize);
    // The zero bytes reserve the start of the file; the signature header is written over them at
    // offset 0 once the header's offset and CRC are known.
    const std::vector<uint8_t> placeholder(32, 0);
    uint64_t packed = 0;
    if (!WriteFully(out.get(), placeholder.data(), placeholder.size())) {
        error = Reason("writing the package");
        return false;
    }
    std::vector<PackedBlock> packedBlocks;
    for (PlannedBlock& block : blocks) {
        if (!CopyBlock(block, out.get(), buffer, error))
            return false;
        packed += block.packed.packedSize;
        // Each temporary file is closed right after it is copied, so at most the remaining blocks
        // stay on disk.
        block.data.Reset();
        packedBlocks.push_back(std::move(block.packed));
    }
    std::vector<HeaderItem> headerItems;
    for (PlannedItem& item : planned)
        headerItems.push_back(std::move(item.header));
    const std::vector<uint8_t> header = EncodeHeader(packedBlocks, headerItems);
    // packed, the sum of the packed sizes, is the header's offset counted from the end of the
    // signature header, since the blocks follow it directly.
    const std::vector<uint8_t> start = EncodeSignatureHeader(packed, header);
    if (!WriteFully(out.get(), header.data(), header.size()) ||
        !WriteFullyAt(out.get(), start.data(), start.size(), 0) || !out.Close()) {
        error = Reason("writing the package");
        return false;
    }
    return true;
}

}  // namespace enqx::release
