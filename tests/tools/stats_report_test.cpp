// The operators' report on a small fixed set of events whose numbers are worked out by hand:
// the funnel and its drops, errors by type and mirror per day, percentiles, systems, refusals;
// the same numbers as JSON from the program, the page, and the JSON-lines export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "error_type_names.h"
#include "installer/error_types.h"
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
    uint32_t at;  // the token's time stamp (the device's clock)
    Figures figures;
    uint32_t received = 0;  // the receiver's clock; 0: the same as `at`
};

// Five devices:
//   A  c1 1.0 Win10: every step; downloads from mirror 1 at 800 KB/s, installs in 10 minutes.
//   B  c1 1.0 Win10: error 5 on mirror 2, then completes from mirror 3 at 200 KB/s and installs
//      in an hour, no Play; error 7 the next day (its report names no mirror).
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
        {"B", "Error", kT + 10, os("Win10", c1({{"errortype", "5"}, {"CDN", "2"}}))},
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

// A SQLite store holding the events given.
class StatsStore : public ::testing::Test {
  protected:
    void Store(const std::vector<Sent>& events, std::vector<RefusedCount> refused = {}) {
        std::string error;
        if (!store_)
            store_ = OpenSqliteStore(path_, &error);
        ASSERT_TRUE(store_) << error;
        StoreBatch batch;
        for (const Sent& sent : events)
            batch.events.push_back(
                MakeEventRow(*ParseStrictJson(EventBody(sent.device, sent.event, sent.figures)),
                             sent.at, sent.received ? sent.received : sent.at));
        batch.refused = std::move(refused);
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

class StatsReport : public StatsStore {
  protected:
    void SetUp() override {
        Store(Events(), {{1699920000, "bad signature", 2},
                         {1700006400, "too many reports under one token", 3}});
    }
};

using Steps = std::array<uint64_t, 5>;

::testing::Matcher<DayInstalls> Installs(uint64_t started, uint64_t finished) {
    return ::testing::AllOf(::testing::Field(&DayInstalls::started, started),
                            ::testing::Field(&DayInstalls::finished, finished));
}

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
    // B's first error names mirror 2; C's and B's second name none.
    EXPECT_THAT(n.errorsByMirror,
                ElementsAre(Pair("2023-11-14", ElementsAre(Pair("", 1u), Pair("2", 1u))),
                            Pair("2023-11-15", ElementsAre(Pair("", 1u)))));
    EXPECT_EQ(n.firstEventAt, kT);
    EXPECT_EQ(n.lastEventAt, kNextDay);
    EXPECT_THAT(n.installsByDay, ElementsAre(Pair("2023-11-14", Installs(4, 3)),
                                             Pair("2023-11-15", Installs(0, 0))));

    // Installer timers at finish 300, 600, 3600 s; from Install to Ready2Play 2 (D), 3 (A) and
    // 29 s (B); speeds 200, 800, 1000 KB/s (nearest rank).
    EXPECT_EQ(n.runSecondsAtFinish.count, 3u);
    EXPECT_EQ(n.runSecondsAtFinish.p50, 600u);
    EXPECT_EQ(n.runSecondsAtFinish.p90, 3600u);
    EXPECT_EQ(n.runSecondsAtFinish.p99, 3600u);
    EXPECT_EQ(n.installationSeconds.count, 3u);
    EXPECT_EQ(n.installationSeconds.p50, 3u);
    EXPECT_EQ(n.installationSeconds.p90, 29u);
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
    EXPECT_EQ(json["runSecondsAtFinish"]["p50"].asUInt64(), 600u);
    EXPECT_EQ(json["installationSeconds"]["p90"].asUInt64(), 29u);
    EXPECT_EQ(json["refused"]["total"].asUInt64(), 5u);
    EXPECT_EQ(json["period"]["first"].asString(), "2023-11-14 22:13:20");
    EXPECT_EQ(json["period"]["last"].asString(), "2023-11-15 22:13:20");
    EXPECT_EQ(json["installsByDay"][0]["installsStarted"].asUInt64(), 4u);
    EXPECT_EQ(json["installsByDay"][0]["installsFinished"].asUInt64(), 3u);
}

TEST_F(StatsReport, NarrowsToAChannelOrADay) {
    ReportOptions c1;
    c1.channel = "c1";
    const ReportNumbers n = Compute(c1);
    EXPECT_EQ(n.devices, 3u);
    EXPECT_EQ(n.events, 16u);
    ASSERT_EQ(n.funnel.size(), 1u);
    EXPECT_EQ(n.funnel[0].devices, (Steps{3, 3, 2, 2, 1}));
    EXPECT_EQ(n.runSecondsAtFinish.count, 2u);
    EXPECT_EQ(n.runSecondsAtFinish.p50, 600u);
    EXPECT_EQ(n.installationSeconds.count, 2u);
    EXPECT_EQ(n.installationSeconds.p50, 3u);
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

// The installer's "time" starts anew with each run, so a Ready2Play after a pause tells the last
// run's length. The installation's is from the device's first Install to its first Ready2Play
// after it, on the receiver's clock (the device's clock may be set meanwhile).
TEST_F(StatsStore, InstallationTimeRunsFromTheFirstInstallToReady2PlayOnTheReceiversClock) {
    const Figures c1 = {{"channelid", "c1"}, {"version", "1.0"}};
    const auto with = [&](Figures more) {
        more.insert(c1.begin(), c1.end());
        return more;
    };
    Store({
        // X: 85 s of installation with a pause; its clock, 200 s behind, is set meanwhile.
        {"X", "Install", kT, c1, kT + 200},
        {"X", "Pause", kT + 30, c1, kT + 230},
        {"X", "Continue", kT + 251, c1, kT + 251},
        {"X", "Ready2Play", kT + 285, with({{"time", "00:00:34"}}), kT + 285},
        // Y: the installer restarted and Install pressed again; finished 120 s after the first
        // Install; a later Ready2Play (the game checked again) does not count.
        {"Y", "Install", kT + 10, c1},
        {"Y", "Install", kT + 50, c1},
        {"Y", "Ready2Play", kT + 130, with({{"time", "00:01:20"}})},
        {"Y", "Ready2Play", kT + 4000, with({{"time", "00:00:10"}})},
        // Z: its Install lies before the period; W: not finished; V: its Ready2Play finished an
        // installation started before the period, and its new one is not finished.
        {"Z", "Ready2Play", kT + 40, with({{"time", "00:05:00"}})},
        {"W", "Install", kT + 5, c1},
        {"V", "Ready2Play", kT + 5, with({{"time", "00:00:07"}})},
        {"V", "Install", kT + 20, c1},
    });
    const ReportNumbers n = Compute({});
    EXPECT_EQ(n.installationSeconds.count, 2u);
    EXPECT_EQ(n.installationSeconds.p50, 85u);
    EXPECT_EQ(n.installationSeconds.p90, 120u);
    // The timers at finish: 7, 10, 34, 80, 300 s.
    EXPECT_EQ(n.runSecondsAtFinish.count, 5u);
    EXPECT_EQ(n.runSecondsAtFinish.p50, 34u);

    const Json::Value json = ReportJson(n);
    EXPECT_EQ(json["installationSeconds"]["p50"].asUInt64(), 85u);
    EXPECT_EQ(json["runSecondsAtFinish"]["p50"].asUInt64(), 34u);
    EXPECT_FALSE(json.isMember("installSeconds"));  // its meaning was unclear: renamed
}

// An error counts against the mirror its own report names, never against one the device used
// before; without a name the mirror is unknown.
TEST_F(StatsStore, ChargesAnErrorToTheMirrorItsReportNames) {
    const auto error = [](const char* type, const char* cdn) {
        Figures figures = {{"channelid", "c1"}, {"version", "1.0"}, {"errortype", type}};
        if (*cdn)
            figures["CDN"] = cdn;
        return figures;
    };
    Store({
        // P: mirrors 2 and 3 each served a damaged data file; the download reached 100% on
        // mirror 2, so the run on mirror 3 reported no Downloaded milestone.
        {"P", "Downloaded", kT + 1, {{"downloaded", "100%"}, {"CDN", "2"}}},
        {"P", "Error", kT + 2, error("27", "2")},
        {"P", "Error", kT + 3, error("37", "3")},
        // Q: downloaded from mirror 1 in an earlier run; then every mirror was down (an older
        // installer: no mirror named).
        {"Q", "Downloaded", kT + 1, {{"downloaded", "30%"}, {"CDN", "1"}}},
        {"Q", "Error", kT + 10, error("11", "")},
        {"Q", "Error", kT + 11, error("13", "")},
        {"Q", "Error", kT + 12, error("12", "")},
        {"Q", "Error", kT + 13, error("24", "")},
    });
    const ReportNumbers n = Compute({});
    EXPECT_THAT(
        n.errorsByMirror,
        ElementsAre(Pair("2023-11-14", ElementsAre(Pair("", 4u), Pair("2", 1u), Pair("3", 1u)))));
    const Json::Value json = ReportJson(n);
    std::map<std::string, std::string> names;
    for (const Json::Value& item : json["errors"]["byType"])
        names[item["type"].asString()] = item["name"].asString();
    EXPECT_THAT(names,
                ElementsAre(Pair("11", HasSubstr("mirror 1")), Pair("12", HasSubstr("mirror 3")),
                            Pair("13", HasSubstr("mirror 2")),
                            Pair("24", "no mirror gave the release version"),
                            Pair("27", HasSubstr("data file damaged")),
                            Pair("37", HasSubstr("after the restart"))));
}

// A device that reached a step passed every step before it: an installer that never reported
// the finished download, or whose launch lies before the period, still counts there, so no
// step shows more devices than the one before.
TEST_F(StatsStore, AFunnelStepCountsEveryDeviceThatReachedALaterOne) {
    const Figures c1 = {{"channelid", "c1"}, {"version", "1.0"}};
    Store({
        {"H", "Install", kT + 1, c1},
        {"H", "Downloaded", kT + 2, {{"downloaded", "30%"}, {"CDN", "1"}}},
        {"H", "Ready2Play", kT + 3, c1},
        {"H", "Play", kT + 4, c1},
        {"I", "LaunchDler", kT, {{"version", "0"}}},
        {"I", "Install", kT + 1, c1},
        {"I", "Downloaded", kT + 2, {{"downloaded", "100%"}, {"CDN", "1"}}},
    });
    const ReportNumbers n = Compute({});
    ASSERT_EQ(n.funnel.size(), 1u);
    EXPECT_EQ(n.funnel[0].devices, (Steps{2, 2, 2, 1, 1}));
    EXPECT_EQ(n.funnel[0].reported, (Steps{1, 2, 1, 1, 1}));
    const Json::Value json = ReportJson(n);
    std::vector<int> drops;
    for (const Json::Value& step : json["funnel"][0]["steps"])
        drops.push_back(step["drop"].asInt());
    EXPECT_THAT(drops, ElementsAre(0, 0, 0, 1, 0));
}

// Every code the installer records reads as words on the page.
TEST(StatsReportTexts, NamesEveryErrorTypeTheInstallerRecords) {
    for (const char* code : {"11",
                             "13",
                             "12",
                             error_type::kPackageDownload,
                             error_type::kNoMirrorVersion,
                             error_type::kNoCheckList,
                             error_type::kPackageHash,
                             error_type::kExtraction,
                             error_type::kK5Hash,
                             error_type::kK5HashRestarted,
                             error_type::kDataHash,
                             error_type::kDataHashRestarted,
                             error_type::kOtherFileHash,
                             error_type::kOtherFileHashRestarted,
                             error_type::kReleaseNotSigned,
                             error_type::kLauncherMissing,
                             error_type::kLauncherFailed,
                             error_type::kNoRunner,
                             error_type::kRunnerUnusable,
                             error_type::kPrefixFailed,
                             error_type::kRunnerFailed})
        EXPECT_NE(ErrorTypeName(code), "unknown error type") << code;
    EXPECT_EQ(ErrorTypeName("99"), "unknown error type");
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
