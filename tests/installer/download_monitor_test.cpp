// Download monitoring: percentages, texts, the bar and the milestones from single reports.
#include "installer/download_monitor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/temp_dir.h"

namespace enqx {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

class DownloadMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(LoadLanguageTexts(program_.path() + "/", texts_)); }

    DownJob Report(int32_t kind, double currentMiB, double speed,
                   const char* url = "https://dl2.example.net/1/enqx.7z") {
        DownJob job;
        job.kind = kind;
        job.current = static_cast<int64_t>(currentMiB * kMiB);
        job.speed = speed;
        std::strncpy(job.url, url, sizeof job.url - 1);
        return job;
    }

    test::TempDir program_;
    LanguageTextTable texts_;
    DownloadMonitor monitor_{texts_,
                             {"//dl1.example.net/", "//dl2.example.net/", "//src.example.net/"}};
    MonitorInputs inputs_{{0, 0, 0}, 1000, 0, {}};
};

TEST_F(DownloadMonitorTest, PercentageStatusLineAndTheLastMilestone) {
    MonitorUpdate update = monitor_.Update(Report(kJobPackage, 989, 100), inputs_, 0);
    EXPECT_EQ(update.downloadPercent, 98);
    EXPECT_EQ(update.status, texts_.Text(LanguageKey::downloadTip1));
    EXPECT_FALSE(update.hideRemaining);
    EXPECT_EQ(update.milestoneEvents, 5);  // 1, 5, 10, 30 and 70 at once
    EXPECT_EQ(update.barPosition, 98);

    update = monitor_.Update(Report(kJobPackage, 990, 100), inputs_, 0);
    EXPECT_EQ(update.downloadPercent, 100);
    EXPECT_EQ(update.status, texts_.Text(LanguageKey::downloadTip));
    EXPECT_TRUE(update.hideRemaining);
    EXPECT_EQ(update.indicators, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(update.milestoneEvents, 1);
    EXPECT_EQ(monitor_.Update(Report(kJobPackage, 995, 100), inputs_, 0).milestoneEvents, 0);
}

TEST_F(DownloadMonitorTest, SpeedTexts) {
    struct Case {
        double speed;
        const char16_t* expected;
    };
    for (const Case& c :
         {Case{2048, u"Velocidad: 2.0 MB/S"}, Case{512, u"Velocidad: 512.00 KB/S"}}) {
        const MonitorUpdate update = monitor_.Update(Report(kJobK5, 1, c.speed), inputs_, 0);
        EXPECT_EQ(update.speed, std::u16string(c.expected)) << c.speed;
    }
}

TEST_F(DownloadMonitorTest, ThreeSilentReportsShowTheStallText) {
    EXPECT_FALSE(monitor_.Update(Report(kJobData, 1, 0), inputs_, 0).speed);
    EXPECT_FALSE(monitor_.Update(Report(kJobData, 1, 0), inputs_, 0).speed);
    EXPECT_EQ(monitor_.Update(Report(kJobData, 1, 0), inputs_, 0).speed,
              texts_.Text(LanguageKey::fileSize));
}

// After Continue or a restart: nothing in the run's first second, then the run's own speed and
// an estimate from it, never the speed from before the pause.
TEST_F(DownloadMonitorTest, ANewRunShowsNoEstimateBeforeItsFirstSecondThenItsOwnSpeed) {
    inputs_.totalSizeMB = 41;
    for (int i = 0; i < 5; ++i)
        monitor_.Update(Report(kJobPackage, 10 + i, 13), inputs_, 13);  // a slow first run
    monitor_.NewRun();
    inputs_.runMilliseconds = 400;
    MonitorUpdate update = monitor_.Update(Report(kJobPackage, 16, 12.94), inputs_, 13);
    EXPECT_EQ(update.speed, std::u16string());
    EXPECT_EQ(update.remaining, std::u16string());
    inputs_.runMilliseconds = 1200;
    update = monitor_.Update(Report(kJobPackage, 17, 410), inputs_, update.averageSpeedKB);
    EXPECT_EQ(update.speed, std::u16string(u"Velocidad: 410.00 KB/S"));
    // 24 MiB left at 410 KB/s: 59 s.
    EXPECT_EQ(update.remaining, std::u16string(u"Hora prevista: 00:00:59"));
}

TEST_F(DownloadMonitorTest, RemainingTime) {
    // The average speed enters one report late: prime it with 100 KB/s.
    monitor_.Update(Report(kJobPackage, 1, 100), inputs_, 0);
    // (1000 - 10) MiB at 100 KB/s: far beyond 30 minutes.
    EXPECT_EQ(monitor_.Update(Report(kJobPackage, 10, 100), inputs_, 100).remaining,
              std::u16string());
    // 72 MiB left at 100 KB/s: 737 s, 12 min 17 s.
    inputs_.totalSizeMB = 82;
    EXPECT_EQ(monitor_.Update(Report(kJobPackage, 10, 104), inputs_, 100).remaining,
              u"Hora prevista: 00:12:17");
    // Without any average speed nothing is estimated and the line keeps its text.
    DownloadMonitor fresh(texts_, {"", "", ""});
    EXPECT_FALSE(fresh.Update(Report(kJobPackage, 10, 0), inputs_, 0).remaining);
}

TEST_F(DownloadMonitorTest, MirrorNumbersKeptSizesAndOtherFiles) {
    const char* both = "https://dl1.example.net/x//dl2.example.net/1/k5.rpk";
    EXPECT_EQ(monitor_.Update(Report(kJobK5, 1, 10, both), inputs_, 0).cdn, u"1");
    EXPECT_EQ(
        monitor_.Update(Report(kJobK5, 1, 10, "https://src.example.net/1/k5.rpk"), inputs_, 0).cdn,
        u"3");
    // A file found complete counts from the first report of any file.
    inputs_.keptSizes = {0, 0, 500 * kMiB};
    EXPECT_EQ(monitor_.Update(Report(kJobK5, 1, 10), inputs_, 0).downloadPercent, 50);
    EXPECT_FALSE(monitor_.Update(Report(kJobData + 1, 900, 10), inputs_, 0).displayed);
}

// Every listed file counts, the data files besides k5.rpk and data.rpk too (they report as kind
// 0), whether downloaded now or found complete: the end is 100 % and the size line's two figures
// meet. A file is counted once however it was seen.
TEST_F(DownloadMonitorTest, EveryListedFileCountsSoTheDownloadEndsAtAHundredPercent) {
    inputs_.totalSizeMB = 41;
    monitor_.Update(Report(kJobPackage, 24, 10), inputs_, 0);
    monitor_.Update(Report(kJobK5, 6, 10), inputs_, 0);
    EXPECT_EQ(monitor_.Update(Report(kJobData, 8, 10), inputs_, 0).downloadPercent, 92);
    const MonitorUpdate music = monitor_.Update(
        Report(kJobCheckList, 3, 10, "https://dl2.example.net/1/sound/music.rpk"), inputs_, 0);
    EXPECT_TRUE(music.displayed);
    EXPECT_EQ(music.downloadPercent, 100);
    EXPECT_EQ(music.milestoneEvents, 1);  // the 100 % "Downloaded", never reached before
    EXPECT_EQ(music.size, u"Descargar: 41.0MB/41.0MB");
    // Nothing downloads any more: no speed stays on the line while the unpacking goes on.
    EXPECT_EQ(music.speed, std::u16string());
    EXPECT_DOUBLE_EQ(monitor_.doneMB(), 41);

    // Found complete before the download (no report of its own ever comes), and then reported
    // again by a later run: still counted once.
    DownloadMonitor resumed(texts_, {"", "", ""});
    inputs_.keptSizes = {24 * kMiB, 6 * kMiB, 8 * kMiB};
    inputs_.keptOthers = {{"music.rpk", 3 * kMiB}};
    EXPECT_EQ(resumed.Update(Report(kJobData, 8, 10), inputs_, 0).downloadPercent, 100);
    resumed.Update(Report(kJobCheckList, 3, 10, "https://x/1/sound/music.rpk"), inputs_, 0);
    EXPECT_DOUBLE_EQ(resumed.doneMB(), 41);
}

TEST_F(DownloadMonitorTest, TheBarNeverFallsBelowThePositionSavedAtAPause) {
    inputs_.savedProgress = 40;
    EXPECT_EQ(monitor_.Update(Report(kJobPackage, 100, 10), inputs_, 0).barPosition, 40);
    EXPECT_EQ(monitor_.Update(Report(kJobPackage, 450, 10), inputs_, 0).barPosition, 45);
}

TEST(MirrorFragment, TakesTheHostAndPortOfABaseUrl) {
    EXPECT_EQ(MirrorFragment("https://dl1.example.net/sp/"), "//dl1.example.net/");
    EXPECT_EQ(MirrorFragment("https://127.0.0.2:8443/"), "//127.0.0.2:8443/");
    EXPECT_EQ(MirrorFragment("no url"), "");
}

}  // namespace
}  // namespace enqx
