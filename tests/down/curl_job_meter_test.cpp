// The per-file meter and the transfer-information callback of a libcurl job, driven by hand with
// an injected tick source.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "curl_test_support.h"
#include "down/curl_job.h"
#include "down/curl_job_meter.h"
#include "platform/message_thread.h"

namespace enqx {
namespace {

std::atomic<uint32_t> fakeTick{0};
uint32_t FakeTick() {
    return fakeTick.load();
}

class JobMeter : public ::testing::Test {
  protected:
    JobMeter() {
        item_.fileName = "k5.rpk";
        item_.tempPath = "/tmp/x/k5.rpk.rj!";
        item_.finalPath = "/tmp/x/k5.rpk";
        item_.objectPath = "/127.0.0.1/12/k5.rpk";
        fakeTick = 0;
    }

    CurlTransfer MakeJob(WindowHandle window = nullptr) {
        CurlTransfer job(engine_, item_, window, stop_, abandoned_, 41);
        job.remoteLength = 1000;
        return job;
    }
    int Progress(CurlTransfer& job, int64_t now) { return OnJobProgress(&job, 0, now, 0, 0); }

    DownItem item_;
    StopFlag stop_{0};
    std::atomic<bool> abandoned_{false};
    test::LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_, FakeTick)};
};

TEST_F(JobMeter, RecordStartsFromTheItem) {
    CurlTransfer job = MakeJob();
    EXPECT_EQ(job.kind, kJobK5);
    EXPECT_EQ(job.status, 1);
    EXPECT_EQ(job.url, "https://127.0.0.1/12/k5.rpk");
    EXPECT_EQ(&job.tempPath, &item_.tempPath);
    EXPECT_EQ(&job.finalPath, &item_.finalPath);
}

TEST_F(JobMeter, SpeedIsSampledOnlyAfterMoreThanTwoSeconds) {
    CurlTransfer job = MakeJob();
    fakeTick = 2000;
    EXPECT_FALSE(UpdateJobMeter(job, 500));
    EXPECT_EQ(job.speed, 0.0);
    fakeTick = 2001;  // the first sample measures from tick 0
    EXPECT_TRUE(UpdateJobMeter(job, 500));
    EXPECT_DOUBLE_EQ(job.speed, 500.0 / 2001);
    fakeTick = 2001 + 4000;
    EXPECT_TRUE(UpdateJobMeter(job, 900));
    EXPECT_DOUBLE_EQ(job.speed, 0.1);
    EXPECT_EQ(job.speedBase, 900u);

    // Ticks wrap at 32 bits; the difference is still the time that passed.
    job.speedTick = 0xFFFFF000u;
    job.speedBase = 0;
    fakeTick = 0xFFFFF000u + 3000;
    EXPECT_TRUE(UpdateJobMeter(job, 300));
    EXPECT_DOUBLE_EQ(job.speed, 0.1);
}

TEST_F(JobMeter, ProgressSendsTheRecordWhenTheAmountMovesOrTheSpeedWasSampled) {
    test::ProgressRecorder window;
    CurlTransfer job = MakeJob(&window);
    job.localStart = 100;
    fakeTick = 100;                   // past the first 50 ms interval
    EXPECT_EQ(Progress(job, 0), 0);   // 100 bytes present: first report
    EXPECT_EQ(Progress(job, 0), 0);   // nothing moved, no sample: no message
    EXPECT_EQ(Progress(job, 50), 0);  // moved, but within 50 ms of the last message: held
    fakeTick = 2500;
    EXPECT_EQ(Progress(job, 50), 0);  // a new speed sample: sent with the amount reached
    const auto seen = window.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].current, 100);
    EXPECT_EQ(seen[1].current, 150);
    EXPECT_DOUBLE_EQ(seen[1].speed, 150.0 / 2500);
    for (const auto& report : seen)
        EXPECT_EQ(report.lParam, 999);
}

// The window's handler gets a copy of the values, never the transfer itself: what it reads is
// what the transfer held at the send, whatever the transfer does afterwards.
TEST_F(JobMeter, TheWindowReadsASnapshotOfTheTransfer) {
    std::vector<DownJob> read;
    std::vector<uintptr_t> addresses;
    MessageThread window([&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message == WM_DOWN_PROGRESS && lParam == 999) {
            read.push_back(*reinterpret_cast<const DownJob*>(wParam));
            addresses.push_back(wParam);
        }
        return 0;
    });
    CurlTransfer job = MakeJob(&window);
    job.localStart = 200;
    fakeTick = 2500;
    EXPECT_EQ(Progress(job, 300), 0);
    job.current = 7;  // changes after the send reach no record the window already read
    window.Close();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_NE(addresses[0], reinterpret_cast<uintptr_t>(&job));
    const DownJob& seen = read[0];
    EXPECT_EQ(seen.kind, kJobK5);
    EXPECT_STREQ(seen.url, "https://127.0.0.1/12/k5.rpk");
    EXPECT_EQ(seen.current, 500);
    EXPECT_DOUBLE_EQ(seen.speed, 500.0 / 2500);
    EXPECT_DOUBLE_EQ(seen.remoteLength, 1000);
    EXPECT_EQ(seen.status, 1);
    EXPECT_EQ(seen.taskId, 41);
}

TEST_F(JobMeter, AmountsBeyondTheAnnouncedSizeAreIgnored) {
    test::ProgressRecorder window;
    CurlTransfer job = MakeJob(&window);
    job.localStart = 400;
    EXPECT_EQ(Progress(job, 600), 0);
    EXPECT_EQ(Progress(job, 601), 0);
    EXPECT_EQ(job.current, 1000);
    EXPECT_EQ(window.seen().size(), 1u);
}

TEST_F(JobMeter, StopsAndEmptyAnnouncementsEndTheTransfer) {
    CurlTransfer job = MakeJob();
    EXPECT_EQ(OnJobProgress(nullptr, 0, 0, 0, 0), 0);
    job.remoteLength = 0;
    EXPECT_EQ(Progress(job, 0), 1);
    job.remoteLength = 1000;
    stop_ = 1;
    EXPECT_EQ(Progress(job, 10), 1);
    stop_ = 0;
    abandoned_ = true;
    EXPECT_EQ(Progress(job, 10), 1);
    EXPECT_EQ(job.current, 0);
}

TEST_F(JobMeter, ConsoleLineAtEachChangeOfTheWholePercent) {
    CurlTransfer job = MakeJob();
    for (int64_t now : {0, 5, 9, 10, 11, 19, 20, 500, 999, 1000})
        Progress(job, now);
    EXPECT_EQ(console_.out(),
              "/tmp/x/k5.rpk.rj!, 10, 1\n/tmp/x/k5.rpk.rj!, 20, 2\n/tmp/x/k5.rpk.rj!, 500, 50\n"
              "/tmp/x/k5.rpk.rj!, 999, 99\n/tmp/x/k5.rpk.rj!, 1000, 100\n");
}

}  // namespace
}  // namespace enqx
