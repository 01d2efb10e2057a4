#include "installer/report_context.h"

#include <gtest/gtest.h>

#include <memory>

#include "installer/progress_record.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

TEST(ControllerReportContext, AReportReadsBackTheSectionJustWritten) {
    test::TempDir dir;
    auto values = std::make_shared<ControllerValues>();
    values->ProgressRecordPath.Set(dir / "downinfo.ini");
    values->OsName.Set(u"Linux_6_1");
    ASSERT_TRUE(CreateProgressRecord(dir / "downinfo.ini"));
    RecordValues record;
    record.version = u"1.0.2";
    record.downloadPercent = 42;
    record.averageSpeedKB = 812.9;
    record.time = "00:01:02";
    record.errorType = "23";
    record.cdn = "2";
    ASSERT_TRUE(WriteProgressRecord(dir / "downinfo.ini", RecordSection::Error, record));
    values->ChannelValue.Set(u"LOCL0001");

    const EventReports reports(std::make_shared<ControllerReportContext>(values), std::nullopt);
    EXPECT_EQ(reports.BuildEventBody(kEventError),
              BuildEventJson(kEventError, {{"errortype", "23"},
                                           {"CDN", "2"},
                                           {"version", "1.0.2"},
                                           {"downloaded", "42%"},
                                           {"enqxextracted", "0%"},
                                           {"averagespeed", "812KB/S"},
                                           {"time", "00:01:02"},
                                           {"channelid", "LOCL0001"},
                                           {"os", "Linux_6_1"}}));
}

}  // namespace
}  // namespace enqx
