#include "extract/decompress_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "archive_fixture.h"
#include "extract/extract_archive.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::MessageRecorder;
using test::TempDir;

TEST(DecompressProgress, PostsTheSharedRecordWhichOutlivesTheSinkUntilHandled) {
    MessageRecorder window;
    auto sink = std::make_unique<CDeCompressProgress>(&window);
    sink->SetTotal(2000);
    EXPECT_TRUE(window.messages().empty());  // the total alone posts nothing
    const uint64_t steps[] = {500, 1500};
    for (const uint64_t& step : steps)
        sink->SetCompleted(&step);
    const uintptr_t record = reinterpret_cast<uintptr_t>(sink->record());
    EXPECT_EQ(sink->completed(), 1500u);
    sink.reset();  // the pipeline run ends before the window has handled its queue

    const auto posted = window.messages();
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& m : posted) {
        EXPECT_EQ(m.message, WM_DECOMPRESS_PROGRESS);
        EXPECT_EQ(m.wParam, record);
        EXPECT_EQ(m.lParam, kDecompressProgressTag);
        EXPECT_TRUE(m.posted);
        DecompressProgressMessage handled(m.wParam);  // the last one frees the record
        EXPECT_EQ(handled.total(), 2000u);
        EXPECT_EQ(handled.completed(), 1500u);
    }
}

struct RefusingWindow : MessageReceiver {
    intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool Post(uint32_t, uintptr_t, intptr_t) override { return false; }
};

TEST(DecompressProgress, KeepsCountsWithoutAWindowAndSurvivesRefusedPosts) {
    const uint64_t done = 7;
    CDeCompressProgress alone(nullptr);
    alone.SetTotal(10);
    alone.SetCompleted(&done);
    EXPECT_EQ(alone.record()->completed.load(), 7u);

    RefusingWindow refusing;  // the message's reference must come back (no leak)
    CDeCompressProgress sink(&refusing);
    sink.SetCompleted(&done);
}

// A window that handles its posts on a thread of its own, as the real one does.
class ThreadedWindow : public MessageReceiver {
  public:
    ThreadedWindow() : thread_([this] { Run(); }) {}
    ~ThreadedWindow() override { Close(); }
    intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard guard(lock_);
            if (closing_ || message != WM_DECOMPRESS_PROGRESS || lParam != kDecompressProgressTag)
                return false;
            queue_.push_back(wParam);
        }
        wake_.notify_one();
        return true;
    }
    // Handles what is still queued, then ends the window's thread.
    void Close() {
        {
            std::lock_guard guard(lock_);
            closing_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    // Read after Close.
    uint64_t handled = 0;
    uint64_t lastTotal = 0;
    uint64_t lastCompleted = 0;

  private:
    void Run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            const uintptr_t wParam = queue_.front();
            queue_.pop_front();
            guard.unlock();
            {
                DecompressProgressMessage message(wParam);
                ++handled;
                lastTotal = message.total();
                lastCompleted = message.completed();
            }
            guard.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<uintptr_t> queue_;
    bool closing_ = false;
    std::thread thread_;
};

TEST(DecompressProgress, AWindowOnAnotherThreadSeesTheExtractionComplete) {
    TempDir dir;
    std::vector<test::FixtureItem> items;
    uint64_t total = 0;
    for (int i = 0; i < 8; ++i) {
        items.push_back(
            {"f" + std::to_string(i), std::string(200000 + i, static_cast<char>('a' + i))});
        total += items.back().content.size();
    }
    test::WriteArchive(dir / "pkg.7z", items, "lzma2");

    ThreadedWindow window;
    {
        CDeCompressProgress sink(&window);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ExtractArchive((dir / "out").c_str(), (dir / "pkg.7z").c_str(), &sink),
                  kExtractOk);
        ::testing::internal::GetCapturedStdout();
    }  // the sink is gone while messages may still be queued
    window.Close();
    EXPECT_GE(window.handled, 8u);
    EXPECT_EQ(window.lastTotal, total);
    EXPECT_EQ(window.lastCompleted, total);
}

}  // namespace
}  // namespace enqx
