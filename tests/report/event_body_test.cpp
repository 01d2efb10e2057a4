/*
 * Checks the JSON bodies that EventReports builds: the device id, an EventValue object of figures
 * and the event's name. A FakeReportContext supplies per-event sections of figures along with
 * channel, OS and version, and records each section id it reads. Each expected body is written out
 * in full, so the order of fields, the defaults for empty figures and the omission of empty ones
 * are all pinned exactly. The read log lets each test check that sections are read only for known
 * events and never for the launch body.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/text.h"
#include "report/event_report.h"
#include "report/identification.h"
#include "support/fake_report_context.h"

namespace enqx {
namespace {

using test::FakeReportContext;

// The device id converted to UTF-8, as the reporter puts it into the body.
std::string Device() {
    return Utf16ToUtf8(GetDeviceId());
}

// Builds the exact body, including its trailing newline; the figures are spliced in as given.
std::string Expected(std::string_view values, std::string_view event) {
    return "{\"DeviceID\":\"" + Device() + "\",\"EventValue\":{" + std::string(values) +
           "},\"eventID\":\"" + std::string(event) + "\"}\n";
}

TEST(EventBody, ReadsTheEventsSectionAndFillsDefaults) {
    auto context = std::make_shared<FakeReportContext>();
    const RecordFigures full{u"1.0.2", u"42%", u"5%", u"812KB/S", u"01:02:03", u"23", u"2"};
    // Sections exist for ids 1, 2 and 11; section 11 is left empty except for its version.
    context->sections = {{1, full}, {2, full}, {11, {}}};
    context->sections[11].version = u"1.0.2";
    const EventReports reporter(context, std::nullopt);

    // Event 1, named "Downloaded", is the only one here whose body carries "CDN"; the channel and
    // OS come from the context, not from the section.
    EXPECT_EQ(reporter.BuildEventBody(1),
              Expected(R"("CDN":"2","averagespeed":"812KB/S","channelid":"LOCL0001",)"
                       R"("downloaded":"42%","enqxextracted":"5%","os":"Linux_6_1",)"
                       R"("time":"01:02:03","version":"1.0.2")",
                       "Downloaded"));
    // Neither "errortype" nor "CDN" outside their events, whatever the section holds.
    EXPECT_EQ(reporter.BuildEventBody(2),
              Expected(R"("averagespeed":"812KB/S","channelid":"LOCL0001","downloaded":"42%",)"
                       R"("enqxextracted":"5%","os":"Linux_6_1","time":"01:02:03",)"
                       R"("version":"1.0.2")",
                       "Install"));
    // A missing "ErrorType" reads as "0"; every other empty figure takes its default.
    EXPECT_EQ(reporter.BuildEventBody(11),
              Expected(R"("averagespeed":"0","channelid":"LOCL0001","downloaded":"0%",)"
                       R"("enqxextracted":"0%","errortype":"0","os":"Linux_6_1",)"
                       R"("time":"00:00:00","version":"1.0.2")",
                       "Error"));
    // An error that one mirror is to blame for names that mirror.
    context->sections[11].cdn = u"3";
    // Once section 11 has a CDN figure, the error body carries it too.
    EXPECT_EQ(reporter.BuildEventBody(11),
              Expected(R"("CDN":"3","averagespeed":"0","channelid":"LOCL0001","downloaded":"0%",)"
                       R"("enqxextracted":"0%","errortype":"0","os":"Linux_6_1",)"
                       R"("time":"00:00:00","version":"1.0.2")",
                       "Error"));
    // Each build reads its own section once, in call order.
    EXPECT_EQ(context->read(), (std::vector<int>{1, 2, 11, 11}));
}

TEST(EventBody, LeavesOutEmptyCdnChannelAndOs) {
    auto context = std::make_shared<FakeReportContext>();
    // An empty channel and an empty OS are left out of the body entirely instead of being written
    // as empty strings.
    context->channel.clear();
    context->os.clear();
    const EventReports reporter(context, std::nullopt);
    // With no section, every figure takes its default and the version reads "0".
    EXPECT_EQ(reporter.BuildEventBody(1),
              Expected(R"("averagespeed":"0","downloaded":"0%","enqxextracted":"0%",)"
                       R"("time":"00:00:00","version":"0")",
                       "Downloaded"));
    // An id without a section reads nothing and carries an empty name.
    EXPECT_EQ(reporter.BuildEventBody(12),
              Expected(R"("averagespeed":"0","downloaded":"0%","enqxextracted":"0%",)"
                       R"("time":"00:00:00","version":"0")",
                       ""));
    // Only id 1 was read: an unknown id does not touch the sections.
    EXPECT_EQ(context->read(), std::vector<int>{1});
}

TEST(EventBody, LaunchCarriesFixedFigures) {
    auto context = std::make_shared<FakeReportContext>();
    // The launch figures are fixed; the speed reads "0KB/S" here, unlike the event default "0".
    EXPECT_EQ(EventReports(context, std::nullopt).BuildLaunchBody(),
              Expected(R"("averagespeed":"0KB/S","downloaded":"0%","enqxextracted":"0%",)"
                       R"("time":"00:00:00","version":"1.0.2")",
                       "LaunchDler"));
    context->version.clear();
    // With an empty version the field is omitted rather than written empty.
    EXPECT_EQ(EventReports(context, std::nullopt).BuildLaunchBody(),
              Expected(R"("averagespeed":"0KB/S","downloaded":"0%","enqxextracted":"0%",)"
                       R"("time":"00:00:00")",
                       "LaunchDler"));
    // Building launch bodies reads no section at all.
    EXPECT_TRUE(context->read().empty());
}

}  // namespace
}  // namespace enqx
