/*
 * Exercises the statistics receiver at three levels. TokenProblem and JudgeReport are fed
 * installer-shaped text directly, with a fixed clock, to check each refusal reason and HTTP
 * status. ParseRequest is checked for framing and size bounds. A running StatsReceiver, set up per
 * test by the StatsServer fixture, writes to a temporary events file and logs into a string. This
 * checks what is stored, counted and logged, including under concurrent senders. A final test
 * checks that binding outside loopback is refused at Start.
 */
#include "stats_receiver.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "http_request.h"
#include "raw_client.h"
#include "report/event_json.h"
#include "support/temp_dir.h"
#include "token_check.h"

namespace enqx {
namespace {

using test::ReadFile;
using test::SendRaw;
using test::TempDir;

// The fields are endpoint, application key, secret and sign position, matching the settings file
// used by the program tests.
ReportSettings TestSettings() {
    return {"http://127.0.0.1:1/pc/event", "0123456789ABCDEF0123456789ABCDEF",
            "FEDCBA9876543210FEDCBA9876543210", 7};
}

// MD5 of key + "1700000000" + secret is E7D4B1D047CC392264E7E90AA39B13EC (computed apart).
constexpr std::string_view kGoodToken =
    R"({"AppKey":"0123456789ABCDEF0123456789ABCDEF","Sign":"047CC3","TimeStamp":"1700000000"})";
// The token's own TimeStamp, so verdicts judged "now" at kStamp fall at the centre of the window.
constexpr uint32_t kStamp = 1700000000;

// Replaces the first occurrence only. `from` must be present: a failed find yields npos, and
// replace then throws std::out_of_range.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

// The window is 300 s and inclusive: ±300 is accepted, ±301 refused. The Sign is compared
// case-sensitively. Changing TimeStamp breaks the signature. TimeStamp must be a quoted decimal
// string. A trailing newline is tolerated, other trailing text is not.
TEST(StatsToken, AcceptsOnlyTheAgreedKeySignatureAndTime) {
    const ReportSettings settings = TestSettings();
    const std::string good(kGoodToken);
    struct Case {
        std::string token;
        uint32_t now;
        std::string problem;  // empty: accepted
    };
    const Case cases[] = {
        {good, kStamp, ""},
        {good + "\n", kStamp + 300, ""},
        {good, kStamp - 300, ""},
        {good, kStamp + 301, "time stamp outside the window"},
        {good, kStamp - 301, "time stamp outside the window"},
        {Replace(good, "0123456789ABCDEF\",", "0123456789ABCDEE\","), kStamp,
         "unknown application key"},
        {Replace(good, "047CC3", "047CC4"), kStamp, "bad signature"},
        {Replace(good, "047CC3", "047cc3"), kStamp, "bad signature"},
        {Replace(good, "1700000000", "1700000001"), kStamp, "bad signature"},
        {Replace(good, "\"1700000000\"", "1700000000"), kStamp, "malformed token"},
        {Replace(good, "1700000000", "-1"), kStamp, "malformed time stamp"},
        {good.substr(0, good.size() - 1), kStamp, "malformed token"},
        {good + "x", kStamp, "malformed token"},
        // Nesting deeper than the JSON reader's stack limit is refused, not thrown.
        {std::string(3000, '[') + std::string(3000, ']'), kStamp, "malformed token"},
        // Time stamps are the low 32 bits: one just before the wrap is close to one just after.
        {R"({"AppKey":"0123456789ABCDEF0123456789ABCDEF","Sign":"7122BD","TimeStamp":"4294967290"})",
         5, ""},
    };
    for (const Case& c : cases) {
        // nullopt means accepted, which value_or turns into the empty problem the table uses.
        const std::optional<std::string> problem = TokenProblem(c.token, settings, c.now, 300);
        EXPECT_EQ(problem.value_or(""), c.problem) << c.token << " at " << c.now;
    }
}

// The request exactly as the installer puts it on the wire: the token line ends with its bare
// "\n", the header block is followed by an extra "\r\n" that counts into Content-Length, and
// the body's final newline lies one byte beyond the announced length.
std::string InstallerRequest(std::string_view token, std::string_view body,
                             std::string_view path = "/pc/event") {
    // For an N-byte body ending in "\n", N + 1 is announced. That is the two bytes of the extra
    // "\r\n" plus N - 1 body bytes, leaving the final newline unread.
    return "POST " + std::string(path) + " HTTP/1.1\r\n_KW_TOKEN_: " + std::string(token) +
           "Accept: */*\r\nContent-Type: application/json;charset=utf-8\r\nHost: 127.0.0.1\r\n"
           "Connection: Keep-Alive\r\nContent-Length: " +
           std::to_string(body.size() + 1) + "\r\n\r\n\r\n" + std::string(body);
}

constexpr std::string_view kBody =
    R"({"DeviceID":"00112233445566778899AABBCCDDEEFF","EventValue":{"os":"Linux_6_1",)"
    R"("version":"1.0.2"},"eventID":"Install"})"
    "\n";

// Each reason maps to one status: 404 path, 405 method, 401 token missing or repeated, 403 token
// checks, 400 event content.
TEST(StatsRequest, JudgesInstallerShapedRequests) {
    StatsReceiverOptions options;
    options.settings = TestSettings();
    const std::string token = std::string(kGoodToken) + "\n";
    const std::string body(kBody);
    const std::string good = InstallerRequest(token, body);
    struct Case {
        std::string request;
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {good, 200, ""},
        {InstallerRequest(token, kBody, "/pc/other"), 404, "unknown path"},
        {Replace(good, "POST", "PUT"), 405, "method not allowed"},
        {Replace(good, "_KW_TOKEN_", "X-Token"), 401, "no token"},
        {Replace(good, "Accept:", "_kw_token_: x\r\nAccept:"), 401, "more than one token"},
        {Replace(good, "047CC3", "047CC4"), 403, "bad signature"},
        {InstallerRequest(token, "{\"DeviceID\":\"x\",\"eventID\":\"Install\"}\n"), 400,
         "malformed event"},
        {InstallerRequest(token,
                          "{\"DeviceID\":\"x\",\"EventValue\":{\"a\":1},\"eventID\":\"\"}\n"),
         400, "malformed event"},
        {InstallerRequest(token, "not json\n"), 400, "malformed event"},
        {Replace(good, "Content-Length", "X-Length"), 400, "malformed event"},
        {InstallerRequest(std::string(3000, '[') + "\n", kBody), 403, "malformed token"},
        {InstallerRequest(token, std::string(3000, '[') + "\n"), 400, "malformed event"},
        // Text that is not UTF-8 is refused, never stored altered: raw bytes in a value or a
        // name, and an escaped lone surrogate.
        {InstallerRequest(token, Replace(body, "Linux_6_1", "Linux\xFF")), 400, "malformed event"},
        {InstallerRequest(token, Replace(body, "\"os\"", "\"o\xC3\"")), 400, "malformed event"},
        {InstallerRequest(token, Replace(body, "\"1.0.2\"", "\"\\udc00\"")), 400,
         "malformed event"},
        {InstallerRequest(token, Replace(body, "\"Install\"", "\"\xE2\x82\"")), 400,
         "malformed event"},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = ParseRequest(c.request);
        // Every case must parse completely, so each status and reason come from JudgeReport alone.
        ASSERT_EQ(parsed.state, ParseState::kComplete) << c.request;
        const ReportVerdict verdict = JudgeReport(parsed.request, options, kStamp);
        EXPECT_EQ(verdict.status, c.status) << c.request;
        EXPECT_EQ(verdict.reason, c.reason) << c.request;
    }
    const ReportVerdict accepted = JudgeReport(ParseRequest(good).request, options, kStamp);
    EXPECT_EQ(accepted.eventName, "Install");
    // The stored line is the body minus its trailing newline, byte for byte.
    EXPECT_EQ(accepted.eventLine + "\n", kBody);
}

TEST(StatsRequest, BoundsAndFramesTheRequest) {
    const std::string token = std::string(kGoodToken) + "\n";
    const std::string good = InstallerRequest(token, kBody);
    // Every strict prefix asks for more bytes; the body is what Content-Length announces.
    for (size_t size = 0; size < good.size() - 1; size += 7)
        EXPECT_EQ(ParseRequest(good.substr(0, size)).state, ParseState::kNeedMore) << size;
    EXPECT_EQ(ParseRequest(good).request.body,
              "\r\n" + std::string(kBody.substr(0, kBody.size() - 1)));

    struct Case {
        std::string request;
        int status;
    };
    // The "\r\nX: " insertions push the original length into a dummy header, so only the injected
    // value counts as Content-Length. 16385 is already too large, while the small real body
    // passes.
    const Case cases[] = {
        {Replace(good, "Content-Length: ", "Content-Length: 99999999999999999999999"), 413},
        {Replace(good, "Content-Length: ", "Content-Length: 16385\r\nX: "), 413},
        {Replace(good, "Content-Length: ", "Content-Length: -1\r\nX: "), 400},
        {Replace(good, "Content-Length: ", "Content-Length: 3\r\nContent-Length: "), 400},
        {Replace(good, "Accept:", "Transfer-Encoding: chunked\r\nAccept:"), 501},
        {Replace(good, " HTTP/1.1", " HTTP/2"), 400},
        {Replace(good, "Accept: */*", "no colon"), 400},
        {"POST /pc/event HTTP/1.1\r\nX: " + std::string(9000, 'a'), 431},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = ParseRequest(c.request);
        EXPECT_EQ(parsed.state, ParseState::kBad) << c.request.substr(0, 200);
        EXPECT_EQ(parsed.status, c.status) << c.request.substr(0, 200);
    }
}

// Declared last, receiver_ is destroyed first. dir_, lock_ and log_, which its log callback and
// events file use, therefore outlive it.
class StatsServer : public ::testing::Test {
  protected:
    void SetUp() override {
        StatsReceiverOptions options;
        options.settings = TestSettings();
        options.eventsPath = dir_ / "events.jsonl";
        // Called from the receiver's own threads, hence the lock around log_.
        options.log = [this](std::string_view line) {
            std::lock_guard guard(lock_);
            log_ += std::string(line) + "\n";
        };
        receiver_ = std::make_unique<StatsReceiver>(options);
        std::string error;
        ASSERT_TRUE(receiver_->Start(&error)) << error;
        ASSERT_NE(receiver_->port(), 0);
    }
    std::string log() {
        std::lock_guard guard(lock_);
        return log_;
    }
    // Built at the current time, so it falls inside the receiver's window.
    std::string Token() { return BuildToken(TestSettings()); }

    TempDir dir_;
    std::mutex lock_;
    std::string log_;
    std::unique_ptr<StatsReceiver> receiver_;
};

TEST_F(StatsServer, StoresAcceptedEventsAndCountsRejections) {
    const std::string reply = SendRaw(receiver_->port(), InstallerRequest(Token(), kBody));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;

    // A correctly signed report from an hour ago, a wrong path and a torn request.
    const std::string stale =
        BuildToken(TestSettings(), static_cast<uint32_t>(time(nullptr)) - 3600);
    EXPECT_EQ(SendRaw(receiver_->port(), InstallerRequest(stale, kBody)).rfind("HTTP/1.1 403", 0),
              0u);
    EXPECT_EQ(
        SendRaw(receiver_->port(), InstallerRequest(Token(), kBody, "/x")).rfind("HTTP/1.1 404", 0),
        0u);
    // Content-Length 9 with no body, then the client closes. There is no reply, but it counts as
    // the third rejection.
    EXPECT_EQ(SendRaw(receiver_->port(), "POST /pc/event HTTP/1.1\r\nContent-Length: 9\r\n"), "");

    receiver_->Stop();
    EXPECT_EQ(ReadFile(dir_ / "events.jsonl"), kBody);
    EXPECT_EQ(receiver_->accepted(), 1u);
    EXPECT_EQ(receiver_->rejected(), 3u);
    const std::string lines = log();
    EXPECT_NE(lines.find("accepted #1 Install from 127.0.0.1:"), std::string::npos) << lines;
    EXPECT_NE(lines.find(": time stamp outside the window"), std::string::npos) << lines;
    EXPECT_NE(lines.find(": unknown path"), std::string::npos) << lines;
    EXPECT_NE(lines.find(": connection closed before the request was complete"), std::string::npos)
        << lines;
    // No log line may carry the secret.
    EXPECT_EQ(lines.find(TestSettings().secret), std::string::npos);
}

// After a refused deep token and a refused deep body, the same receiver still accepts a good
// report.
TEST_F(StatsServer, AnswersDeeplyNestedJsonAsMalformedAndGoesOn) {
    const std::string deep = std::string(3000, '[') + "\n";
    EXPECT_EQ(SendRaw(receiver_->port(), InstallerRequest(deep, kBody)).rfind("HTTP/1.1 403", 0),
              0u);
    EXPECT_EQ(SendRaw(receiver_->port(), InstallerRequest(Token(), deep)).rfind("HTTP/1.1 400", 0),
              0u);
    EXPECT_EQ(SendRaw(receiver_->port(), InstallerRequest(Token(), kBody)).rfind("HTTP/1.1 200", 0),
              0u);
    receiver_->Stop();
    EXPECT_EQ(ReadFile(dir_ / "events.jsonl"), kBody);
    const std::string lines = log();
    EXPECT_NE(lines.find(": malformed token"), std::string::npos) << lines;
    EXPECT_NE(lines.find(": malformed event"), std::string::npos) << lines;
}

TEST_F(StatsServer, AnEventNameCannotForgeALogLine) {
    // The raw string keeps "\n" as a JSON escape, so the decoded event name holds a real newline.
    const std::string body =
        R"({"DeviceID":"D","EventValue":{},"eventID":"Quit\nrejected #9 from x: y"})"
        "\n";
    SendRaw(receiver_->port(), InstallerRequest(Token(), body));
    receiver_->Stop();
    const std::string lines = log();
    // The newline is logged as "?", so the whole name stays on the accepted line and the log has
    // exactly one line.
    EXPECT_EQ(lines.rfind("accepted #1 Quit?rejected #9 from x: y from 127.0.0.1:", 0), 0u)
        << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST_F(StatsServer, KeepsEveryLineWholeUnderConcurrentReports) {
    constexpr int kSenders = 8;
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([this, i] {
            // Each body is about 1 KB and distinct. A torn or interleaved write would leave a line
            // that fails to parse, or the wrong count.
            const std::string body = "{\"DeviceID\":\"D\",\"EventValue\":{\"n\":\"" +
                                     std::to_string(i) + std::string(1000, 'x') +
                                     "\"},\"eventID\":\"Downloaded\"}\n";
            SendRaw(receiver_->port(), InstallerRequest(Token(), body));
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    receiver_->Stop();
    std::istringstream lines(ReadFile(dir_ / "events.jsonl"));
    std::string line;
    int count = 0;
    Json::CharReaderBuilder builder;
    while (std::getline(lines, line)) {
        Json::Value value;
        std::istringstream in(line);
        EXPECT_TRUE(Json::parseFromStream(builder, in, &value, nullptr)) << line;
        ++count;
    }
    EXPECT_EQ(count, kSenders);
}

TEST(StatsReceiverStart, RefusesAddressesOutsideLoopback) {
    StatsReceiverOptions options;
    options.settings = TestSettings();
    options.bindAddress = "0.0.0.0";
    StatsReceiver receiver(options);
    std::string error;
    EXPECT_FALSE(receiver.Start(&error));
    EXPECT_NE(error.find("127.0.0.0/8"), std::string::npos);
}

}  // namespace
}  // namespace enqx
