#include "extract/decompress_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "extract/extract_archive.h"
#include "platform/message_thread.h"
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

    // A window that handles its posts on a thread of its own, as the real one does.
    uint64_t lastTotal = 0, lastCompleted = 0;  // the window's, read after it has closed
    MessageThread window([&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message == WM_DECOMPRESS_PROGRESS && lParam == kDecompressProgressTag) {
            DecompressProgressMessage progress(wParam);
            lastTotal = progress.total();
            lastCompleted = progress.completed();
        }
        return 0;
    });
    {
        CDeCompressProgress sink(&window);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ExtractArchive((dir / "out").c_str(), (dir / "pkg.7z").c_str(), &sink),
                  kExtractOk);
        ::testing::internal::GetCapturedStdout();
    }  // the sink is gone while messages may still be queued
    window.Close();
    // The written bytes are passed on about every MiB (1.6 MB here) and at the end, and what
    // gathers meanwhile goes out as one report: one message or two, the last one complete.
    EXPECT_GE(window.handled(), 1u);
    EXPECT_EQ(lastTotal, total);
    EXPECT_EQ(lastCompleted, total);
}

}  // namespace
}  // namespace enqx
