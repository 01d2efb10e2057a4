// The scripted test server itself, over TLS, as libcurl sees it: the other engine tests rely on
// its ranges and faults.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "support/script_server.h"

namespace enqx {
namespace {

using test::FileReply;
using test::ScriptServer;

// The outcome of one libcurl transfer: the HTTP status, every body byte received, and the result
// code, all kept even when the transfer fails.
struct Fetched {
    long status = 0;
    std::string body;
    CURLcode code = CURLE_OK;
};

// libcurl write callback: appends each delivered chunk to the string given as WRITEDATA and
// returns the full count, since returning less makes libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

Fetched Fetch(const std::string& url, const char* range) {
    Fetched fetched;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The server's certificate is checked against the test CA file only, with the default CA path
    // cleared.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ENQX_LOCAL_PROFILE_DIR "/ca.crt");
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    // NOSIGNAL keeps libcurl from using signals for its time-outs in a threaded test process, and
    // the 10 s cap stops a broken server from hanging the test.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    if (range)
        curl_easy_setopt(curl, CURLOPT_RANGE, range);
    fetched.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    curl_easy_cleanup(curl);
    return fetched;
}

TEST(ScriptServer, ServesRangesAndFaultsOverTls) {
    const std::string content = "0123456789";
    FileReply ignoring(content);
    ignoring.ignoreRange = true;
    FileReply cut(content);
    cut.closeAfter = 4;
    ScriptServer server(
        test::FileHandler({{"/f", FileReply(content)}, {"/ignoring", ignoring}, {"/cut", cut}}),
        {.tls = true, .address = "127.0.0.2"});
    EXPECT_EQ(server.Url("/f").rfind("https://127.0.0.2:", 0), 0u);

    const Fetched whole = Fetch(server.Url("/f"), nullptr);
    EXPECT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);

    // Range 4- on the ten bytes returns 206 with the last six bytes, while 10- starts at the end
    // of the file, so the server answers 416.
    const Fetched tail = Fetch(server.Url("/f"), "4-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, "456789");
    EXPECT_EQ(Fetch(server.Url("/f"), "2-3").body, "23");
    EXPECT_EQ(Fetch(server.Url("/f"), "10-").status, 416);
    EXPECT_EQ(Fetch(server.Url("/ignoring"), "4-").body, content);
    EXPECT_EQ(Fetch(server.Url("/missing"), nullptr).status, 404);

    const Fetched partial = Fetch(server.Url("/cut"), nullptr);
    EXPECT_NE(partial.code, CURLE_OK);
    EXPECT_EQ(partial.body, "0123");

    // Seven requests were made in all, and the second one, the first ranged fetch, must carry the
    // Range header as libcurl sent it.
    ASSERT_TRUE(server.WaitUntilServed(7));
    EXPECT_NE(server.Received()[1].find("Range: bytes=4-\r\n"), std::string::npos);
}

}  // namespace
}  // namespace enqx
