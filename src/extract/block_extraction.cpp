/*
 * Extracts the blocks of an archive on several threads. ExtractBlocks first writes the items that
 * no block holds on the caller's thread, then starts BlockWorkers that each take the next block
 * index from one atomic counter and write its items through WriteBlockItems with a callback of
 * their own. Coordination holds what they share under one mutex: bytes written, finished item
 * paths, failure, stop and how many threads still run. The caller's thread stays in Report,
 * passing these to the progress sink until the running count reaches zero, and only then joins the
 * threads. BlockDecodingThreads chooses the thread count from the layout.
 */
#include "extract/block_extraction.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "extract/block_items.h"
#include "extract/extract_archive.h"
#include "extract/extract_callback.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

// Report wakes at least this often, even with nothing new.
constexpr auto kProgressWait = std::chrono::milliseconds(50);

// What the threads share with the caller's thread.
class Coordination {
  public:
    explicit Coordination(const StopFlag* stop) : stop_(stop) {}

    // Relaxed loads: true after any Fail or once the caller's stop flag is nonzero; workers see it
    // at their next piece.
    bool Stopping() const {
        return stopping_.load(std::memory_order_relaxed) ||
               (stop_ && stop_->load(std::memory_order_relaxed) != 0);
    }
    // The first failure stops every thread; its text is printed by whoever failed.
    void Fail() {
        std::lock_guard guard(lock_);
        failed_ = true;
        // Setting stopping_ makes the other workers' stopping check return true.
        stopping_ = true;
        changed_.notify_all();
    }
    // Recorded so that Report returns false after a stop even when nothing failed.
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
    // Counted before any thread starts, so an early ThreadEnded cannot take the unsigned count
    // below zero.
    void ThreadsStarting(unsigned count) {
        std::lock_guard guard(lock_);
        running_ += count;
    }
    // Each worker calls this last in Run, after any Fail, so failed_ is set before Report sees the
    // count reach zero.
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
            // The batch is taken under the lock and passed on after unlocking, so workers never
            // wait on the sink. Completed bytes accumulate: with 0 before and 3 MiB written,
            // SetCompleted gets 3 MiB.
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
            // ended was read together with the last batch, so every finished item and byte has
            // been passed on before returning.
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
    // The worker's callback gets no progress sink; its finished items and bytes reach the sink
    // through Coordination.
    BlockItemCallback(Coordination& shared, const ConsoleSink& console)
        : CQn7zEctractCallback(nullptr, console), shared_(shared) {}
    // A null path is refused with kStatusFalse and never queued.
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
        // Runs after a failure or an exception too, so Report always sees every thread end.
        shared_.ThreadEnded();
    }

  private:
    // False on a failure; true also when stopped.
    bool RunBlocks() {
        // Each worker initialises its own callback on the same output folder.
        if (!callback_.Init(job_.outputFolder)) {
            callback_.ReportLine("ERROR: can not create output folder " + job_.outputFolder);
            return false;
        }
        // A failed open leaves -1, and WriteBlockItems then reads every block through libarchive
        // instead of decoding it directly.
        const UniqueFd archive(::open(job_.archivePath.c_str(), O_RDONLY | O_CLOEXEC));
        BlockItemsJob items;
        items.items = job_.items;
        items.archiveFd = archive.get();
        items.openReader = [this](ArchiveReader& reader) { return reader.Open(job_.archivePath); };
        items.callback = &callback_;
        items.stopping = [this] { return shared_.Stopping(); };
        items.written = [this](uint64_t bytes) { shared_.Written(bytes); };
        const std::vector<ArchiveBlock>& blocks = job_.layout->blocks;
        // fetch_add hands each index to one thread only: with three blocks and two threads, 0 and
        // 1 go first, whoever finishes first takes 2, and any later fetch is past the end and ends
        // the loop.
        for (size_t b; (b = nextBlock_.fetch_add(1)) < blocks.size();) {
            items.block = &blocks[b];
            switch (WriteBlockItems(items)) {
                case BlockItemsResult::Ok:
                    break;
                // A stop is not a failure: true keeps Run from calling Fail, and stopped_ makes
                // Report return false.
                case BlockItemsResult::Stopped:
                    shared_.Stopped();
                    return true;
                case BlockItemsResult::Failed:
                    return false;
            }
        }
        return true;
    }

    const BlockExtraction& job_;
    Coordination& shared_;
    std::atomic<size_t>& nextBlock_;
    BlockItemCallback callback_;
};

// The folders and empty files, which no block holds, before the blocks' items.
bool WriteItemsWithoutData(const BlockExtraction& job, CQn7zEctractCallback& callback) {
    // Marks every item that some block holds; the rest have no data to decode.
    std::vector<bool> inBlock(job.items->size());
    for (const ArchiveBlock& block : job.layout->blocks) {
        for (size_t index : block.items)
            inBlock[index] = true;
    }
    for (size_t i = 0; i < inBlock.size(); ++i) {
        if (inBlock[i])
            continue;
        // Each such item goes through the stream, prepare and result steps with nothing written.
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
    // 0 asks for one thread per core, and at least 1 when the core count is unknown.
    unsigned threads = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
    uint64_t memory = 0;
    size_t decoded = 0;
    for (const ArchiveBlock& block : layout.blocks) {
        memory = std::max(memory, block.memory);
        decoded += block.stored ? 0 : 1;
    }
    // With no block to decode the result is 0.
    threads = static_cast<unsigned>(std::min<size_t>(threads, decoded));
    // Largest block 384 MiB with 4 threads: 1536 MiB exceeds 1 GiB, 3 give 1152, still too much,
    // so 2 threads (768 MiB) remain.
    while (threads > 1 && threads * memory > kDecodingMemoryBudget)
        --threads;
    return threads;
}

int ExtractBlocks(const BlockExtraction& job) {
    {
        // This callback, the only one given job.progress, is destroyed at the brace before any
        // worker starts.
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
    // unique_ptr keeps each worker at a fixed address for the thread lambdas that refer to it.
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
        // With no thread started, Report is never entered.
        if (threads.empty())
            return kExtractError;
    }
    const bool ok = shared.Report(0, job.progress);
    // Joining follows Report, which returns only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    return ok ? kExtractOk : kExtractFailed;
}

}  // namespace enqx
