/*
 * Checks the event report helpers. EventName maps numeric event ids to names. BuildEventJson
 * writes one compact line of JSON with its keys in byte order. BuildToken and ReportSign cut a
 * six-character signature out of an MD5 digest at the configured position. ParseReportSettings
 * accepts a profile text or names the key that spoiled it. Every produced text is read back
 * through Parse, so malformed output fails the test that made it.
 */
#include "report/event_json.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>

#include "report/report_settings.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

// Aggregate order is endpoint, app key, secret, sign position. Position 7 takes digest characters
// 7 through 12: from the digest quoted in the token test, E7D4B1D047CC… yields "047CC3".
ReportSettings TestSettings() {
    return {"http://127.0.0.1:1/pc/event", "0123456789ABCDEF0123456789ABCDEF",
            "FEDCBA9876543210FEDCBA9876543210", 7};
}

Json::Value Parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    // Strict mode makes the reader reject comments, duplicate keys and text after the root value,
    // so any sloppiness in the builders surfaces here.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // EXPECT rather than ASSERT lets the helper return a value. On a parse failure the reader's
    // errors and the offending text are printed, and a null value is returned.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        << errors << "\n"
        << text;
    return value;
}

TEST(EventName, NamesTheElevenEvents) {
    const char* names[] = {"",           "Downloaded", "Install",  "Quit",       "Play",
                           "LaunchDler", "Pause",      "Continue", "Ready2Play", "Md5Check",
                           "Decompress", "Error",      ""};
    // Covers ids 0 through 12. Both ends of that range, like -1, fall outside the eleven named
    // events and must give an empty name.
    for (int id = 0; id <= 12; ++id)
        EXPECT_EQ(EventName(id), names[id]) << id;
    EXPECT_EQ(EventName(-1), "");
}

TEST(EventJson, WritesCompactTextInByteOrderWithoutEmptyFigures) {
    const EventFigures figures = {
        {"version", "1.0.2"}, {"downloaded", "42%"},       {"CDN", "2"},
        {"os", ""},           {"averagespeed", "812KB/S"}, {"channelid", "LOCL0001"}};
    // The empty "os" figure is left out. "CDN" comes first because upper-case letters sort before
    // lower-case ones in byte order. The text ends with a newline.
    EXPECT_EQ(BuildEventJson(1, figures, "0123456789ABCDEF0123456789ABCDEF"),
              R"({"DeviceID":"0123456789ABCDEF0123456789ABCDEF","EventValue":{"CDN":"2",)"
              R"("averagespeed":"812KB/S","channelid":"LOCL0001","downloaded":"42%",)"
              R"("version":"1.0.2"},"eventID":"Downloaded"})"
              "\n");
    // An unknown id still yields a well-formed object: an empty eventID and an empty EventValue.
    EXPECT_EQ(BuildEventJson(99, {}, "D"),
              "{\"DeviceID\":\"D\",\"EventValue\":{},\"eventID\":\"\"}\n");
}

TEST(EventJson, StaysValidPlainAsciiJsonForAnyText) {
    const std::string awkward = "say \"hi\"\\ \t\r\n\x01\x1f end; ñandú 游戏 \xF0\x9F\x8E\xAE";
    const std::string text = BuildEventJson(11, {{"errortype", awkward}, {"os", "Linux"}}, awkward);
    // Skips only the trailing newline. Every other byte must be printable ASCII, so quotes,
    // backslashes, control characters and multi-byte UTF-8 all have to leave the builder as
    // escapes.
    for (unsigned char c : text.substr(0, text.size() - 1))
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << text;
    // Reading back must restore the exact bytes, including the four-byte character, in both the
    // device id and the figure. Id 11 is the "Error" event.
    const Json::Value value = Parse(text);
    EXPECT_EQ(value["DeviceID"].asString(), awkward);
    EXPECT_EQ(value["EventValue"]["errortype"].asString(), awkward);
    EXPECT_EQ(value["eventID"].asString(), "Error");
}

TEST(EventToken, SignsKeyTimeStampAndSecretAtTheAgreedPosition) {
    // MD5 of key + "1700000000" + secret is E7D4B1D047CC392264E7E90AA39B13EC (computed apart).
    ReportSettings settings = TestSettings();
    EXPECT_EQ(
        BuildToken(settings, 1700000000),
        R"({"AppKey":"0123456789ABCDEF0123456789ABCDEF","Sign":"047CC3","TimeStamp":"1700000000"})"
        "\n");
    settings.signPos = 0;
    EXPECT_EQ(ReportSign(settings, "1700000000"), "E7D4B1");
    settings.signPos = 26;
    // Position 26 takes the last six of the 32 digest characters.
    EXPECT_EQ(ReportSign(settings, "1700000000"), "9B13EC");
    // The next second signs differently; every signature is six upper-case hex characters.
    EXPECT_EQ(ReportSign(settings, "1700000001"), "4E0024");
    // The time stamp is written in decimal as a string, from zero up to the largest 32-bit value.
    EXPECT_EQ(Parse(BuildToken(settings, 0))["TimeStamp"].asString(), "0");
    EXPECT_EQ(Parse(BuildToken(settings, 4294967295u))["TimeStamp"].asString(), "4294967295");
}

TEST(ReportSettingsParse, TakesOnlyWellFormedProfiles) {
    const std::string good =
        "[Report]\r\nendpoint = http://127.0.0.1:47900/pc/event\r\n"
        "AppKey=0123456789ABCDEF0123456789ABCDEF\r\nsecret=FEDCBA9876543210FEDCBA9876543210\r\n"
        "signpos=26\r\n";
    const std::optional<ReportSettings> settings = ParseReportSettings(good);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->endpoint, "http://127.0.0.1:47900/pc/event");
    EXPECT_EQ(settings->appKey, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(settings->secret, "FEDCBA9876543210FEDCBA9876543210");
    EXPECT_EQ(settings->signPos, 26);

    // Replaces only the first occurrence of the given text, so each bad profile differs from the
    // good one in exactly one place.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    // Each spoiled profile is paired with the key the parser must report. Lower-case hex in the
    // app key, a secret one character short, and a sign position of 27, minus one or with trailing
    // junk are all refused. A profile without the [Report] section fails first on the endpoint.
    const std::pair<std::string, std::string> bad[] = {
        {replaced("http://", "https://"), "endpoint"},
        {replaced("endpoint", "url"), "endpoint"},
        {replaced("AppKey=0", "AppKey=a"), "appkey"},
        {replaced("secret=FEDCBA9876543210", "secret=FEDCBA987654321"), "secret"},
        {replaced("signpos=26", "signpos=27"), "signpos"},
        {replaced("signpos=26", "signpos=-1"), "signpos"},
        {replaced("signpos=26", "signpos=7x"), "signpos"},
        {replaced("[Report]", "[other]"), "endpoint"},
    };
    for (const auto& [text, key] : bad) {
        std::string problem;
        EXPECT_FALSE(ParseReportSettings(text, &problem)) << text;
        EXPECT_EQ(problem, key) << text;
    }
}

TEST(ReportSettingsParse, BuiltInSettingsAreTheProfiles) {
    // The compiled-in settings must match the local profile file field by field.
    const std::optional<ReportSettings> builtIn = LoadReportSettings();
    const std::optional<ReportSettings> file =
        ParseReportSettings(test::ReadFile(ENQX_LOCAL_PROFILE_DIR "/report.ini"));
    ASSERT_TRUE(builtIn && file);
    EXPECT_EQ(builtIn->endpoint, file->endpoint);
    EXPECT_EQ(builtIn->appKey, file->appKey);
    EXPECT_EQ(builtIn->secret, file->secret);
    EXPECT_EQ(builtIn->signPos, file->signPos);
}

}  // namespace
}  // namespace enqx
