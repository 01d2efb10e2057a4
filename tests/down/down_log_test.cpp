#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "down/down_log.h"
#include "down/wire_expectations.h"
#include "support/debug_capture.h"

namespace enqx {
namespace {

TEST(DownLog, PrefixesTheTimeAndAddsNoNewline) {
    test::DebugCapture capture;
    DownLog("NN_nn in --> id: %d", 7);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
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

TEST(DownLog, CutsTheMessageTo1023BytesAndKeepsThePrefix) {
    test::DebugCapture capture;
    const std::string longText(1500, 'x');
    DownLog("%s", longText.c_str());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const size_t prefix = lines[0].find("\t\t");
    ASSERT_EQ(prefix, 14u);
    EXPECT_EQ(lines[0].substr(prefix + 2), std::string(1023, 'x'));
}

TEST(Console, WritesEachStreamUnprefixed) {
    test::ConsoleCapture console;
    ConsoleOut("%s, %lld, %d\n", "/tmp/a.rj!", 10LL, 5);
    ConsoleErr("curl_easy_perform() failed:  %s\n", "Timeout");
    EXPECT_EQ(console.out(), "/tmp/a.rj!, 10, 5\n");
    EXPECT_EQ(console.err(), "curl_easy_perform() failed:  Timeout\n");
}

}  // namespace
}  // namespace enqx
