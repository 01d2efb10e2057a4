/*
 * Drives ExtractionMilestones with a fixed tick and a fresh progress record, feeds it extraction
 * percentages and captures each Decompress event it reports. Because the capture reads the record
 * inside the callback, each entry shows what was written before that report fired. The cases check
 * three milestones, each reported once, and the other fields written with them.
 */
#include "installer/extraction_milestones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

// With StartTick at 500, the elapsed time is 3723000 ms, or 3723 s, which the record shows as
// 01:02:03.
uint32_t FixedTick() {
    return 3723000 + 500;
}

class ExtractionMilestonesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetTickSource(&FixedTick);
        values.ProgressRecordPath.Set(dir / "downinfo.ini");
        values.VersionText.Set(u"2.1");
        values.DownloadPercent = 100;
        values.AverageSpeedKB = 812.9;
        values.StartTick = 500;
        ASSERT_TRUE(CreateProgressRecord(values.ProgressRecordPath.Get()));
    }
    // Puts the tick source back after each test, so the fixed clock does not leak into other
    // tests.
    void TearDown() override { SetTickSource(nullptr); }

    // Each report notes the extraction value the section held when the report started.
    ExtractionMilestones Milestones() {
        return ExtractionMilestones(values, [this](RecordSection event) {
            EXPECT_EQ(event, RecordSection::Decompress);
            reported.push_back(
                ReadProgressRecord(values.ProgressRecordPath.Get(), event).extracted);
        });
    }

    test::TempDir dir;
    ControllerValues values;
    std::vector<std::u16string> reported;
};

TEST_F(ExtractionMilestonesTest, WritesThenReportsEachMilestoneOnce) {
    // A jump past several milestones still reports each one: 3 then 100 gives three reports, all
    // reading 100% because the record already holds it, while 0 to 2 reaches none.
    const struct {
        std::vector<int> notifications;
        std::vector<std::u16string> reports;
    } cases[] = {
        {{3, 7, 31, 31, 100}, {u"7%", u"31%", u"100%"}},
        {{3, 100}, {u"100%", u"100%", u"100%"}},
        {{4, 29, 99}, {u"29%", u"99%"}},
        {{0, 1, 2}, {}},
    };
    for (const auto& c : cases) {
        reported.clear();
        ExtractionMilestones milestones = Milestones();
        for (int percent : c.notifications)
            milestones.WriteExtractionMilestone(percent);
        EXPECT_EQ(reported, c.reports) << ::testing::PrintToString(c.notifications);
    }
    const RecordTexts texts =
        ReadProgressRecord(values.ProgressRecordPath.Get(), RecordSection::Decompress);
    EXPECT_EQ(texts.version, u"2.1");
    EXPECT_EQ(texts.downloaded, u"100%");
    // The 812.9 KB/s average is written without its fraction.
    EXPECT_EQ(texts.averageSpeed, u"812KB/S");
    EXPECT_EQ(texts.time, u"01:02:03");
}

TEST_F(ExtractionMilestonesTest, SecondExtractionWritesNoFurtherMilestones) {
    ExtractionMilestones milestones = Milestones();
    for (int percent : {10, 50, 100})
        milestones.WriteExtractionMilestone(percent);
    ASSERT_EQ(reported.size(), 3u);
    for (int percent : {5, 30, 100})
        milestones.WriteExtractionMilestone(percent);
    EXPECT_EQ(reported.size(), 3u);
}

TEST_F(ExtractionMilestonesTest, WithoutARecordPathTheEventIsStillReported) {
    values.ProgressRecordPath.Set("");
    ExtractionMilestones milestones = Milestones();
    // With no record to read, each of the three reports reads an empty text.
    milestones.WriteExtractionMilestone(100);
    EXPECT_EQ(reported, (std::vector<std::u16string>{u"", u"", u""}));
}

}  // namespace
}  // namespace enqx
