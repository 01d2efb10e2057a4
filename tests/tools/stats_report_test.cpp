// The operators' report on a small fixed set of events whose numbers are worked out by hand:
// the funnel and its drops, errors by type and mirror per day, percentiles, systems, refusals;
// the same numbers as JSON from the program, the page, and the JSON-lines export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "report_numbers.h"
#include "report_page.h"
#include "sqlite_store.h"
#include "stats_fixture.h"
#include "strict_json.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::EventBody;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using Figures = std::map<std::string, std::string>;

constexpr uint32_t kT = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr uint32_t kNextDay = kT + 86400;

struct Sent {
    const char* device;
    const char* event;
    uint32_t at;
    Figures figures;
};

// Five devices:
//   A  c1 1.0 Win10: every step; downloads from mirror 1 at 800 KB/s, installs in 10 minutes.
//   B  c1 1.0 Win10: error 5 after a download from mirror 2, then completes from mirror 3 at
//      200 KB/s and installs in an hour, no Play; error 7 the next day.
//   C  c1 1.0 Win7:  error 5 before any download, nothing more.
//   D  c2 2.0 Linux: every step; mirror 1 at 1000 KB/s, 5 minutes.
//   E  started the installer only (the launch report has no channel and no system).
std::vector<Sent> Events() {
    const Figures launch = {{"version", "0"}};
    const auto c1 = [](Figures more) {
        more.insert({{"channelid", "c1"}, {"version", "1.0"}});
        return more;
    };
    const auto os = [](const char* system, Figures more) {
        more["os"] = system;
        return more;
    };
    return {
        {"A", "LaunchDler", kT, launch},
        {"A", "Install", kT + 1, os("Win10", c1({}))},
        {"A", "Downloaded", kT + 2, os("Win10", c1({{"downloaded", "30%"}, {"CDN", "1"}}))},
        {"A", "Downloaded", kT + 3,
         os("Win10", c1({{"downloaded", "100%"}, {"CDN", "1"}, {"averagespeed", "800KB/S"}}))},
        {"A", "Ready2Play", kT + 4, os("Win10", c1({{"time", "00:10:00"}}))},
        {"A", "Play", kT + 5, os("Win10", c1({}))},
        {"B", "LaunchDler", kT, launch},
        {"B", "Install", kT + 1, os("Win10", c1({}))},
        {"B", "Downloaded", kT + 5, os("Win10", c1({{"downloaded", "10%"}, {"CDN", "2"}}))},
        {"B", "Error", kT + 10, os("Win10", c1({{"errortype", "5"}}))},
        {"B", "Downloaded", kT + 20,
         os("Win10", c1({{"downloaded", "100%"}, {"CDN", "3"}, {"averagespeed", "200KB/S"}}))},
        {"B", "Ready2Play", kT + 30, os("Win10", c1({{"time", "01:00:00"}}))},
        {"B", "Error", kNextDay, os("Win10", c1({{"errortype", "7"}}))},
        {"C", "LaunchDler", kT, launch},
        {"C", "Install", kT + 1, os("Win7", c1({}))},
        {"C", "Error", kT + 2, os("Win7", c1({{"errortype", "5"}}))},
        {"D", "LaunchDler", kT, launch},
        {"D", "Install", kT + 1, os("Linux", {{"channelid", "c2"}, {"version", "2.0"}})},
        {"D", "Downloaded", kT + 2,
         os("Linux", {{"channelid", "c2"},
                      {"version", "2.0"},
                      {"downloaded", "100%"},
                      {"CDN", "1"},
                      {"averagespeed", "1000KB/S"}})},
        {"D", "Ready2Play", kT + 3,
         os("Linux", {{"channelid", "c2"}, {"version", "2.0"}, {"time", "00:05:00"}})},
        {"D", "Play", kT + 4, os("Linux", {{"channelid", "c2"}, {"version", "2.0"}})},
        {"E", "LaunchDler", kT + 7, launch},
    };
}

class StatsReport : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        store_ = OpenSqliteStore(path_, &error);
        ASSERT_TRUE(store_) << error;
        StoreBatch batch;
        for (const Sent& sent : Events())
            batch.events.push_back(
                MakeEventRow(*ParseStrictJson(EventBody(sent.device, sent.event, sent.figures)),
                             sent.at, sent.at));
        batch.refused = {{1699920000, "bad signature", 2},
                         {1700006400, "too many reports under one token", 3}};
        ASSERT_TRUE(store_->Commit(batch, &error)) << error;
    }

    ReportNumbers Compute(ReportOptions options) {
        ReportNumbers numbers;
        std::string error;
        EXPECT_TRUE(ComputeReport(*store_, options, numbers, &error)) << error;
        return numbers;
    }

    TempDir dir_;
    std::string path_ = dir_ / "events.db";
    std::unique_ptr<EventStore> store_;
};

using Steps = std::array<uint64_t, 5>;

TEST_F(StatsReport, CountsTheFunnelErrorsPercentilesAndSystems) {
    const ReportNumbers n = Compute({});
    EXPECT_EQ(n.events, 22u);
    EXPECT_EQ(n.devices, 5u);
    ASSERT_EQ(n.funnel.size(), 3u);
    EXPECT_EQ(n.funnel[0].channel, "");
    EXPECT_EQ(n.funnel[0].version, "0");
    EXPECT_EQ(n.funnel[0].devices, (Steps{1, 0, 0, 0, 0}));
    EXPECT_EQ(n.funnel[1].channel, "c1");
    EXPECT_EQ(n.funnel[1].version, "1.0");
    EXPECT_EQ(n.funnel[1].devices, (Steps{3, 3, 2, 2, 1}));
    EXPECT_EQ(n.funnel[2].channel, "c2");
    EXPECT_EQ(n.funnel[2].devices, (Steps{1, 1, 1, 1, 1}));

    EXPECT_THAT(n.errorsByType, ElementsAre(Pair("2023-11-14", ElementsAre(Pair("5", 2u))),
                                            Pair("2023-11-15", ElementsAre(Pair("7", 1u)))));
    // B's first error follows its download from mirror 2; C had downloaded from none.
    EXPECT_THAT(n.errorsByMirror,
                ElementsAre(Pair("2023-11-14", ElementsAre(Pair("", 1u), Pair("2", 1u))),
                            Pair("2023-11-15", ElementsAre(Pair("3", 1u)))));

    // Install times 300, 600, 3600 s; speeds 200, 800, 1000 KB/s (nearest rank).
    EXPECT_EQ(n.installSeconds.count, 3u);
    EXPECT_EQ(n.installSeconds.p50, 600u);
    EXPECT_EQ(n.installSeconds.p90, 3600u);
    EXPECT_EQ(n.installSeconds.p99, 3600u);
    EXPECT_EQ(n.downloadSpeedKB.p50, 800u);
    EXPECT_EQ(n.downloadSpeedKB.p90, 1000u);
    EXPECT_THAT(n.systems,
                ElementsAre(Pair("", 1u), Pair("Linux", 1u), Pair("Win10", 2u), Pair("Win7", 1u)));
    EXPECT_EQ(n.refusedTotal, 5u);

    // The JSON carries the drops between steps.
    const Json::Value json = ReportJson(n);
    const Json::Value& c1 = json["funnel"][1]["steps"];
    std::vector<int> drops;
    for (const Json::Value& step : c1)
        drops.push_back(step["drop"].asInt());
    EXPECT_THAT(drops, ElementsAre(0, 0, 1, 0, 1));
    EXPECT_EQ(json["installSeconds"]["p50"].asUInt64(), 600u);
    EXPECT_EQ(json["refused"]["total"].asUInt64(), 5u);
}

TEST_F(StatsReport, NarrowsToAChannelOrADay) {
    ReportOptions c1;
    c1.channel = "c1";
    const ReportNumbers n = Compute(c1);
    EXPECT_EQ(n.devices, 3u);
    EXPECT_EQ(n.events, 16u);
    ASSERT_EQ(n.funnel.size(), 1u);
    EXPECT_EQ(n.funnel[0].devices, (Steps{3, 3, 2, 2, 1}));
    EXPECT_EQ(n.installSeconds.count, 2u);
    EXPECT_EQ(n.installSeconds.p50, 600u);
    EXPECT_EQ(n.downloadSpeedKB.p50, 200u);
    EXPECT_EQ(n.downloadSpeedKB.p90, 800u);
    EXPECT_THAT(n.systems, ElementsAre(Pair("Win10", 2u), Pair("Win7", 1u)));

    ReportOptions nextDay;
    nextDay.since = *ParseDay("2023-11-15");
    const ReportNumbers later = Compute(nextDay);
    EXPECT_EQ(later.events, 1u);
    // Its download lies before the day, so the error's mirror is unknown in this report.
    EXPECT_THAT(later.errorsByMirror, ElementsAre(Pair("2023-11-15", ElementsAre(Pair("", 1u)))));
    EXPECT_EQ(later.refusedTotal, 3u);
}

TEST(StatsReportTexts, ReadsTimesAndDays) {
    EXPECT_EQ(ElapsedSeconds("00:00:00"), 0u);
    EXPECT_EQ(ElapsedSeconds("01:02:03"), 3723u);
    EXPECT_EQ(ElapsedSeconds("100:00:01"), 360001u);
    for (const char* bad : {"", "1:2", "00:60:00", "00:00:5x", "-1:00:00", "00:00:00:00"})
        EXPECT_FALSE(ElapsedSeconds(bad)) << bad;
    EXPECT_EQ(ParseDay("2023-11-15"), 1700006400);
    for (const char* bad : {"2023-02-30", "2023-13-01", "2023-1-01", "20231115", "x"})
        EXPECT_FALSE(ParseDay(bad)) << bad;
}

TEST_F(StatsReport, TheProgramWritesTheSameNumbersThePageAndTheExport) {
    store_.reset();
    const test::ToolRun json =
        test::RunTool(ENQX_STATS_PROGRAM, {"report", "--db", path_, "--channel", "c1", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::string error;
    store_ = OpenSqliteStore(path_, &error);
    ReportOptions c1;
    c1.channel = "c1";
    EXPECT_EQ(json.out, CompactJson(ReportJson(Compute(c1))) + "\n");

    const test::ToolRun page =
        test::RunTool(ENQX_STATS_PROGRAM, {"report", "--db", path_, "--html", dir_ / "r.html"});
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string html = test::ReadFile(dir_ / "r.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_THAT(html, HasSubstr("Chart.js v3"));
    EXPECT_EQ(html.find("src=\"http"), std::string::npos);  // nothing fetched from outside

    const test::ToolRun exported = test::RunTool(
        ENQX_STATS_PROGRAM,
        {"export", "--db", path_, "--since", "2023-11-15", "--jsonl", dir_ / "e.jsonl"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(
        test::ReadFile(dir_ / "e.jsonl"),
        EventBody("B", "Error",
                  {{"channelid", "c1"}, {"version", "1.0"}, {"os", "Win10"}, {"errortype", "7"}}));

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"report", "--db", path_},
          {"report", "--db", path_, "--json", "--html", "x"},
          {"report", "--db", path_, "--since", "yesterday", "--json"},
          {"export", "--db", path_}}) {
        EXPECT_EQ(test::RunTool(ENQX_STATS_PROGRAM, wrong).status, 2) << wrong.back();
    }
    const test::ToolRun missing =
        test::RunTool(ENQX_STATS_PROGRAM, {"report", "--db", dir_ / "typo.db", "--json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("no such database"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "typo.db"));
}

// Text from reports enters the page's data block with '<' escaped, so no report can end the
// block and put markup or script of its own into the page.
TEST(StatsReportPage, ReportTextCannotEndTheDataBlock) {
    ReportNumbers numbers;
    numbers.systems["</script><script>alert(1)</script>"] = 1;
    const std::string html = ReportHtml(numbers);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_THAT(html, HasSubstr("\\u003c/script>\\u003cscript>alert(1)"));
}

}  // namespace
}  // namespace enqx
