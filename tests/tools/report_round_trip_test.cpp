// Reports sent by the installer's reporter arrive at enqx-stats and are stored as sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "report/event_report.h"
#include "stats_receiver.h"
#include "support/fake_report_context.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::FakeReportContext;
using test::ReadFile;
using test::TempDir;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

TEST(ReportRoundTrip, EveryReportArrivesWithItsOwnEvent) {
    TempDir dir;
    StatsReceiverOptions options;
    options.settings = {"", "0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210FEDCBA9876543210",
                        19};
    options.eventsPath = dir / "events.jsonl";
    options.log = [](std::string_view) {};
    StatsReceiver receiver(options);
    ASSERT_TRUE(receiver.Start());

    ReportSettings settings = options.settings;
    settings.endpoint = "http://127.0.0.1:" + std::to_string(receiver.port()) + "/pc/event";
    auto context = std::make_shared<FakeReportContext>();
    context->sections[1] = {u"1.0.2", u"42%", u"0%", u"812KB/S", u"00:01:00", u"", u"2"};
    context->sections[10] = {u"1.0.2", u"100%", u"100%", u"0KB/S", u"00:09:00", u"", u""};
    context->sections[11] = {u"1.0.2", u"42%", u"0%", u"0KB/S", u"00:02:00", u"23", u""};
    context->os = u"Linux \"6\"\t\u00e9\u6e38";  // quotes, a control character and non-ASCII
    const EventReports reporter(context, settings);

    reporter.ReportLaunch();
    std::vector<ReportHandle> handles;
    for (int id : {1, 11, 10, 10, 10, 4})
        handles.push_back(reporter.ReportEvent(id));
    for (ReportHandle& handle : handles)
        handle.Wait();
    receiver.Stop();

    std::vector<std::string> expected = {reporter.BuildLaunchBody()};
    for (int id : {1, 11, 10, 10, 10, 4})
        expected.push_back(reporter.BuildEventBody(id));
    std::vector<std::string> stored = Lines(ReadFile(dir / "events.jsonl"));
    // Reports run on threads of their own and may arrive in any order.
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(receiver.accepted(), 7u);
    EXPECT_EQ(receiver.rejected(), 0u);
}

TEST(ReportRoundTrip, ReportsWithoutSettingsAreNeverSent) {
    const EventReports reporter(std::make_shared<FakeReportContext>(), std::nullopt);
    ReportHandle handle = reporter.ReportEvent(2);
    EXPECT_FALSE(handle.started());
    handle.Wait();
}

}  // namespace
}  // namespace enqx
