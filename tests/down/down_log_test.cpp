/*
 * Checks the engine's three output paths through recording hooks: Log puts a time prefix on each
 * line and cuts the message at 1023 bytes, while Out and Err write to their console streams
 * unchanged and add nothing to the log.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "down/engine.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

TEST(EngineLog, PrefixesTheTimeAndAddsNoNewline) {
    test::LogCapture capture;
    test::ConsoleCapture console;
    const Engine engine(test::Recording(capture, console));
    engine.Log("NN_nn in --> id: %d", 7);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // The 16 prefix bytes are the 14-character time stamp plus two tabs, and the 18 are the
    // formatted message, with no newline added.
    ASSERT_EQ(line.size(), 16u + 18u) << line;
    const std::string shape = "dd-dd dd:dd:dd\t\t";  // month-day hour:minute:second
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
        else
            EXPECT_EQ(line[i], shape[i]) << line;
    }
    EXPECT_EQ(line.substr(16), "NN_nn in --> id: 7");
}

TEST(EngineLog, CutsTheMessageTo1023BytesAndKeepsThePrefix) {
    test::LogCapture capture;
    test::ConsoleCapture console;
    const Engine engine(test::Recording(capture, console));
    const std::string longText(1500, 'x');
    engine.Log("%s", longText.c_str());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The two tabs still start at byte 14 when the message is cut, so a long message never
    // shortens or pushes out the time stamp.
    const size_t prefix = lines[0].find("\t\t");
    ASSERT_EQ(prefix, 14u);
    EXPECT_EQ(lines[0].substr(prefix + 2), std::string(1023, 'x'));
}

TEST(Console, WritesEachStreamUnprefixed) {
    test::LogCapture log;
    test::ConsoleCapture console;
    const Engine engine(test::Recording(log, console));
    engine.Out("%s, %lld, %d\n", "/tmp/a.rj!", 10LL, 5);
    engine.Err("curl_easy_perform() failed:  %s\n", "Timeout");
    EXPECT_EQ(console.out(), "/tmp/a.rj!, 10, 5\n");
    EXPECT_EQ(console.err(), "curl_easy_perform() failed:  Timeout\n");
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace enqx
