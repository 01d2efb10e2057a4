// The size query and the small text fetch.
#include <gtest/gtest.h>

#include "curl_test_support.h"
#include "down/curl_requests.h"

namespace enqx {
namespace {

using test::Content;

// Each test gets a fresh engine and an nginx mirror from MirrorTest.
class CurlRequests : public test::MirrorTest {};

TEST_F(CurlRequests, SizeIsTheAnnouncedLengthOfA2xxReply) {
    EXPECT_EQ(GetCurlFileSize(engine_, Publish("12/enqx.7z", Content(123457))), 123457.0);
    EXPECT_EQ(GetCurlFileSize(engine_, Publish("empty", "")), 0.0);
    // An error page or a redirect announces its own length, not the file's.
    EXPECT_EQ(GetCurlFileSize(engine_, Url("missing")), -1.0);
    // Publishing a file inside "12" makes the folder exist, so the bare name draws a redirect, not
    // a 404.
    Publish("12/keep", "x");
    EXPECT_EQ(GetCurlFileSize(engine_, Url("12")), -1.0);  // nginx redirects to "12/"
    // Neither the 404 nor the redirect writes to the error console.
    EXPECT_TRUE(console_.err().empty());
    // Nothing listens on port 1, so the transfer itself fails; only this writes to the error
    // console, as exactly one line.
    EXPECT_EQ(GetCurlFileSize(engine_, "https://127.0.0.1:1/none", true), -1.0);
    EXPECT_EQ(console_.err().rfind("curl_easy_perform() failed:  ", 0), 0u);
    EXPECT_EQ(console_.err().find('\n'), console_.err().size() - 1);
}

TEST_F(CurlRequests, TextIsTheWholeBodyOfA2xxReply) {
    std::string text;
    EXPECT_EQ(CurlGetToText(engine_, Publish("version.dat", "1.0.7\r\n"), text), 1);
    EXPECT_EQ(text, "1.0.7\r\n");
    EXPECT_EQ(CurlGetToText(engine_, Publish("empty.dat", ""), text), 1);
    EXPECT_EQ(text, "");

    // Preset so that the failed fetches below show they leave the text unchanged.
    text = "kept";
    EXPECT_EQ(CurlGetToText(engine_, Url("missing.dat"), text), -1);
    // One byte over kMaxCurlTextBytes fails, while exactly the limit succeeds.
    EXPECT_EQ(CurlGetToText(engine_, Publish("big.dat", Content(kMaxCurlTextBytes + 1)), text), -1);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(CurlGetToText(engine_, Publish("limit.dat", Content(kMaxCurlTextBytes)), text), 1);
    EXPECT_EQ(text.size(), kMaxCurlTextBytes);
}

}  // namespace
}  // namespace enqx
