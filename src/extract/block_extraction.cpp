#include "extract/block_extraction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "extract/extract_archive.h"
#include "extract/extract_callback.h"

namespace enqx {
namespace {

// Written bytes are passed on to the progress at least this often.
constexpr uint64_t kProgressStep = 1 << 20;
constexpr auto kProgressWait = std::chrono::milliseconds(50);

// What the threads share with the caller's thread.
class Coordination {
  public:
    explicit Coordination(const StopFlag* stop) : stop_(stop) {}

    bool Stopping() const {
        return stopping_.load(std::memory_order_relaxed) ||
               (stop_ && stop_->load(std::memory_order_relaxed) != 0);
    }
    // The first failure stops every thread; its text is printed by whoever failed.
    void Fail() {
        std::lock_guard guard(lock_);
        failed_ = true;
        stopping_ = true;
        changed_.notify_all();
    }
    void Stopped() {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    void Written(uint64_t bytes) {
        std::lock_guard guard(lock_);
        written_ += bytes;
        changed_.notify_all();
    }
    void ItemDone(const char16_t* path) {
        std::lock_guard guard(lock_);
        done_.emplace_back(path);
        changed_.notify_all();
    }
    void ThreadsStarting(unsigned count) {
        std::lock_guard guard(lock_);
        running_ += count;
    }
    void ThreadEnded() {
        std::lock_guard guard(lock_);
        --running_;
        changed_.notify_all();
    }

    // Runs on the caller's thread until every thread has ended, passing the progress on as it
    // comes. True when nothing failed and nothing was stopped.
    bool Report(uint64_t completed, ISevenZipCallback* progress) {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait_for(guard, kProgressWait,
                              [&] { return running_ == 0 || !done_.empty() || written_ > 0; });
            std::vector<std::u16string> done = std::move(done_);
            done_.clear();
            completed += written_;
            const bool moved = written_ > 0;
            written_ = 0;
            const bool ended = running_ == 0;
            guard.unlock();
            if (progress) {
                for (const std::u16string& path : done)
                    progress->OnItemExtracted(path.c_str());
                if (moved)
                    progress->SetCompleted(&completed);
            }
            guard.lock();
            if (ended)
                return !failed_ && !stopped_;
        }
    }

  private:
    const StopFlag* stop_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    unsigned running_ = 0;
    uint64_t written_ = 0;
    std::vector<std::u16string> done_;
    bool failed_ = false;
    bool stopped_ = false;
};

// The item callback of one thread: its finished items go to the caller's thread.
class BlockItemCallback : public CQn7zEctractCallback {
  public:
    BlockItemCallback(Coordination& shared, const ConsoleSink& console)
        : CQn7zEctractCallback(nullptr, console), shared_(shared) {}
    Status ReportItemDone(const char16_t* path) override {
        if (!path)
            return kStatusFalse;
        shared_.ItemDone(path);
        return kStatusOk;
    }

  private:
    Coordination& shared_;
};

class BlockWorker {
  public:
    BlockWorker(const BlockExtraction& job, Coordination& shared, std::atomic<size_t>& nextBlock)
        : job_(job), shared_(shared), nextBlock_(nextBlock), callback_(shared, job.console) {}

    void Run() {
        try {
            if (!RunBlocks())
                shared_.Fail();
        } catch (const std::exception& e) {
            // Out of memory, most likely: a failed archive, as when one decoding thread fails.
            callback_.ReportLine(std::string("ERROR: ") + e.what());
            shared_.Fail();
        }
        shared_.ThreadEnded();
    }

  private:
    // False on a failure; true also when stopped.
    bool RunBlocks() {
        if (!callback_.Init(job_.outputFolder)) {
            callback_.ReportLine("ERROR: can not create output folder " + job_.outputFolder);
            return false;
        }
        const std::vector<ArchiveBlock>& blocks = job_.layout->blocks;
        for (size_t b; (b = nextBlock_.fetch_add(1)) < blocks.size();) {
            // A fresh reader for every block: one that has decoded a block decodes the data of
            // the items it passes over, while a fresh one passes over whole blocks unread.
            reader_ = std::make_unique<ArchiveReader>();
            position_ = 0;
            if (!reader_->ready() || !reader_->Open(job_.archivePath)) {
                callback_.ReportLine("ERROR: can not open the file as archive: " +
                                     reader_->ErrorText());
                return false;
            }
            for (size_t index : blocks[b].items) {
                if (shared_.Stopping())
                    return Stop();
                const int result = ExtractItem(index);
                if (result != kExtractOk)
                    return result == kStopped ? Stop() : false;
            }
        }
        return true;
    }

    bool Stop() {
        shared_.Stopped();
        return true;
    }

    static constexpr int kStopped = -1;

    // Moves the reader to the item at `index` and writes it: kExtractOk, kExtractFailed or
    // kStopped.
    int ExtractItem(size_t index) {
        ArchiveItem item;
        while (position_ <= index) {
            if (reader_->Next(item) != ReadResult::Ok) {
                callback_.ReportLine("ERROR: " + reader_->ErrorText());
                return kExtractFailed;
            }
            ++position_;
        }
        const ArchiveItem& surveyed = (*job_.items)[index];
        if (item.path != surveyed.path || item.kind != surveyed.kind) {
            callback_.ReportLine("ERROR: the archive changed while it was read");
            return kExtractFailed;
        }
        if (callback_.GetStream(item, AskMode::Extract) != kStatusOk)
            return kExtractFailed;
        callback_.PrepareOperation(AskMode::Extract);
        uint64_t unreported = 0;
        for (;;) {
            if (shared_.Stopping())
                return kStopped;  // the callback removes the unfinished file
            const void* data = nullptr;
            size_t size = 0;
            const ReadResult read = reader_->ReadBlock(data, size);
            if (read == ReadResult::End)
                break;
            if (read == ReadResult::Failed) {
                // The reader reports a data CRC error as a warning: any failure is a data error.
                callback_.SetOperationResult(OperationResult::DataError);
                callback_.ReportLine("ERROR: " + reader_->ErrorText());
                return kExtractFailed;
            }
            if (!callback_.Write(data, size)) {
                callback_.ReportLine("\nERROR: can not write output file");
                return kExtractFailed;
            }
            unreported += size;
            if (unreported >= kProgressStep) {
                shared_.Written(unreported);
                unreported = 0;
            }
        }
        if (callback_.SetOperationResult(OperationResult::Ok) != kStatusOk)
            return kExtractFailed;
        if (unreported > 0)
            shared_.Written(unreported);
        return kExtractOk;
    }

    const BlockExtraction& job_;
    Coordination& shared_;
    std::atomic<size_t>& nextBlock_;
    std::unique_ptr<ArchiveReader> reader_;
    BlockItemCallback callback_;
    size_t position_ = 0;  // the index of the item the reader's next header belongs to
};

// The folders and empty files, which no block holds, before the blocks' items.
bool WriteItemsWithoutData(const BlockExtraction& job, CQn7zEctractCallback& callback) {
    std::vector<bool> inBlock(job.items->size());
    for (const ArchiveBlock& block : job.layout->blocks) {
        for (size_t index : block.items)
            inBlock[index] = true;
    }
    for (size_t i = 0; i < inBlock.size(); ++i) {
        if (inBlock[i])
            continue;
        if (callback.GetStream((*job.items)[i], AskMode::Extract) != kStatusOk)
            return false;
        callback.PrepareOperation(AskMode::Extract);
        if (callback.SetOperationResult(OperationResult::Ok) != kStatusOk)
            return false;
    }
    return true;
}

}  // namespace

unsigned BlockDecodingThreads(const BlockLayout& layout, unsigned asked) {
    unsigned threads = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
    uint64_t memory = 0;
    size_t decoded = 0;
    for (const ArchiveBlock& block : layout.blocks) {
        memory = std::max(memory, block.memory);
        decoded += block.stored ? 0 : 1;
    }
    threads = static_cast<unsigned>(std::min<size_t>(threads, decoded));
    while (threads > 1 && threads * memory > kDecodingMemoryBudget)
        --threads;
    return threads;
}

int ExtractBlocks(const BlockExtraction& job) {
    {
        CQn7zEctractCallback callback(job.progress, job.console);
        if (!callback.Init(job.outputFolder)) {
            callback.ReportLine("ERROR: can not create output folder " + job.outputFolder);
            return kExtractFailed;
        }
        callback.SetTotal(job.total);
        if (!WriteItemsWithoutData(job, callback))
            return kExtractFailed;
    }
    Coordination shared(job.stop);
    std::atomic<size_t> nextBlock{0};
    std::vector<std::unique_ptr<BlockWorker>> workers;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < job.threads; ++t)
        workers.push_back(std::make_unique<BlockWorker>(job, shared, nextBlock));
    shared.ThreadsStarting(job.threads);
    try {
        for (auto& worker : workers)
            threads.emplace_back([&w = *worker] { w.Run(); });
    } catch (const std::exception&) {
        // Fewer threads than planned: those that started share out every block between them.
        for (size_t t = threads.size(); t < workers.size(); ++t)
            shared.ThreadEnded();
        if (threads.empty())
            return kExtractError;
    }
    const bool ok = shared.Report(0, job.progress);
    for (std::thread& thread : threads)
        thread.join();
    return ok ? kExtractOk : kExtractFailed;
}

}  // namespace enqx
