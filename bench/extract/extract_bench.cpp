// enqx-extract-bench ARCHIVE DIR [--window]: one ExtractArchive as the installer runs it, with a
// CDeCompressProgress. With --window its messages go to a window stand-in that handles them on a
// thread of its own, as the main window does (reads the record, works out the percentage);
// without, the sink has no window and posts nothing. Prints the result, the message count and
// the last percentage on standard error; the extraction's console lines go to standard output.
// enqx-extract-bench ARCHIVE --decode-only: only reads every item's data through libarchive,
// writing nothing: the speed of the library's own decoding, for comparison.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "extract/archive_reader.h"
#include "extract/decompress_progress.h"
#include "extract/extract_archive.h"

namespace {

using namespace enqx;

class WindowThread : public MessageReceiver {
  public:
    WindowThread() : thread_([this] { Run(); }) {}
    ~WindowThread() override { Close(); }
    intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard guard(lock_);
            if (closing_)
                return false;
            queue_.push_back({message, wParam, lParam});
        }
        wake_.notify_one();
        return true;
    }
    void Close() {
        {
            std::lock_guard guard(lock_);
            closing_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    unsigned long handled = 0;
    int percent = -1;

  private:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    void Run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            const Message m = queue_.front();
            queue_.pop_front();
            guard.unlock();
            if (m.message == WM_DECOMPRESS_PROGRESS && m.lParam == kDecompressProgressTag) {
                DecompressProgressMessage progress(m.wParam);
                const float total = static_cast<float>(progress.total() >> 20);
                const float done = static_cast<float>(progress.completed() >> 20);
                if (total > 0)
                    percent = static_cast<int>(done / total * 100.0f);
                ++handled;
            }
            guard.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Message> queue_;
    bool closing_ = false;
    std::thread thread_;
};

int DecodeOnly(const char* archivePath) {
    ArchiveReader reader;
    if (!reader.ready() || !reader.Open(archivePath))
        return 1;
    uint64_t bytes = 0;
    ArchiveItem item;
    for (ReadResult next; (next = reader.Next(item)) != ReadResult::End;) {
        if (next == ReadResult::Failed)
            return 1;
        const void* data = nullptr;
        size_t size = 0;
        ReadResult read;
        while ((read = reader.ReadBlock(data, size)) == ReadResult::Ok)
            bytes += size;
        if (read == ReadResult::Failed)
            return 1;
    }
    std::fprintf(stderr, "decoded %llu bytes\n", static_cast<unsigned long long>(bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[2], "--decode-only") == 0)
        return DecodeOnly(argv[1]);
    if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--window") != 0) || argc > 4) {
        std::fprintf(stderr,
                     "usage: enqx-extract-bench ARCHIVE DIR [--window]\n"
                     "       enqx-extract-bench ARCHIVE --decode-only\n");
        return 2;
    }
    WindowThread* window = argc == 4 ? new WindowThread() : nullptr;
    int result;
    {
        CDeCompressProgress sink(window);
        result = ExtractArchive(argv[2], argv[1], &sink);
    }
    if (window) {
        window->Close();
        std::fprintf(stderr, "result %d, %lu messages handled, last at %d%%\n", result,
                     window->handled, window->percent);
        delete window;
    } else {
        std::fprintf(stderr, "result %d\n", result);
    }
    return result == kExtractOk ? 0 : 1;
}
