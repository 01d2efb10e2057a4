// The reports on the wire, as the scripted server receives them.
#include "report/event_report.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "support/fake_report_context.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::FakeReportContext;
using test::ScriptServer;
using test::ServerConnection;

ReportSettings SettingsFor(const ScriptServer& server) {
    return {server.Url("/pc/event"), "0123456789ABCDEF0123456789ABCDEF",
            "FEDCBA9876543210FEDCBA9876543210", 7};
}

// Reads the request as announced, answers, then takes the byte left beyond Content-Length.
void ReadPostAndAnswer(ServerConnection& c) {
    c.ReadRequest();
    c.Send(test::StatusReply(200));
    c.ReadUntilClosed();
}

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// The token's time stamp in a received request, or 0.
uint32_t TimeStampOf(const std::string& request) {
    const std::string key = "\"TimeStamp\":\"";
    const size_t at = request.find(key);
    return at == std::string::npos ? 0 : std::stoul(request.substr(at + key.size(), 10));
}

std::string ExpectedRequest(const ReportSettings& settings, uint32_t stamp,
                            const std::string& body) {
    return "POST /pc/event HTTP/1.1\r\n_KW_TOKEN_: " + BuildToken(settings, stamp) +
           "Accept: */*\r\n"
           "Content-Type: application/json;charset=utf-8\r\n"
           "Host: 127.0.0.1\r\n"
           "Connection: Keep-Alive\r\n"
           "Content-Length: " +
           std::to_string(body.size() + 1) + "\r\n\r\n\r\n" + body;
}

TEST(ReportOnTheWire, EventAndLaunchReportsAreSentByteForByte) {
    ScriptServer server(ReadPostAndAnswer);
    const ReportSettings settings = SettingsFor(server);
    auto context = std::make_shared<FakeReportContext>();
    context->sections[2] = {u"1.0.2", u"42%", u"0%", u"812KB/S", u"00:01:02", u"", u""};
    const EventReports reports(context, settings);

    const uint32_t before = Now();
    ReportHandle handle = reports.ReportEvent(kEventInstall);
    ASSERT_TRUE(handle.started());
    handle.Wait();
    ASSERT_TRUE(server.WaitUntilServed(1));
    reports.ReportLaunch();
    ASSERT_TRUE(server.WaitUntilServed(2));
    const uint32_t after = Now();

    const auto received = server.Received();
    ASSERT_EQ(received.size(), 2u);
    const std::string bodies[] = {reports.BuildEventBody(kEventInstall), reports.BuildLaunchBody()};
    for (size_t i = 0; i < 2; ++i) {
        const uint32_t stamp = TimeStampOf(received[i]);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(received[i], ExpectedRequest(settings, stamp, bodies[i]));
    }
}

TEST(ReportOnTheWire, AReportTooLongForItsBufferIsDroppedWhole) {
    ScriptServer server(ReadPostAndAnswer);
    auto context = std::make_shared<FakeReportContext>();
    // Each "é" is written as a six-character escape: the body far exceeds 8191 characters.
    context->sections[2].version = std::u16string(2047, u'\u00e9');
    const EventReports reports(context, SettingsFor(server));
    ASSERT_GT(reports.BuildEventBody(kEventInstall).size(), 8191u);
    reports.ReportEvent(kEventInstall).Wait();
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// A slow statistics service holds each report until eight are open at once: the reports go out
// together, Play's report ends without waiting behind the others, and every report of a busy
// moment (the end of an installation) is delivered before the reporter's end lets them go.
TEST(ReportOnTheWire, ReportsGoOutTogetherAndNoneIsLostBehindASlowService) {
    constexpr size_t kHeldUntil = 8;
    std::mutex lock;
    std::condition_variable arrived;
    size_t open = 0;
    ScriptServer server([&](ServerConnection& c) {
        c.ReadRequest();
        {
            std::unique_lock guard(lock);
            ++open;
            arrived.notify_all();
            arrived.wait_for(guard, std::chrono::seconds(20), [&] { return open >= kHeldUntil; });
        }
        c.Send(test::StatusReply(200));
        c.ReadUntilClosed();
    });
    auto context = std::make_shared<FakeReportContext>();
    const int events[] = {kEventDownloaded, kEventDownloaded, kEventMd5Check,   kEventDecompress,
                          kEventDecompress, kEventDecompress, kEventReady2Play, kEventPlay,
                          kEventContinue,   kEventQuit};
    {
        const EventReports reports(context, SettingsFor(server));
        std::vector<ReportHandle> handles;
        for (int event : events)
            handles.push_back(reports.ReportEvent(event));
        // Play, the eighth, is answered once eight are open: not after the seven before it.
        EXPECT_TRUE(handles[7].WaitFor(std::chrono::seconds(15)));
    }  // the end: what is still in flight gets its moment
    ASSERT_TRUE(server.WaitUntilServed(std::size(events)));
    std::map<std::string, int> received;
    for (const std::string& request : server.Received())
        ++received[request.substr(request.find("\r\n\r\n") + 4)];
    std::map<std::string, int> expected;
    const EventReports bodies(context, std::nullopt);
    for (int event : events)
        ++expected["\r\n" + bodies.BuildEventBody(event)];
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace enqx
