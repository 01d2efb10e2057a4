#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "http/url.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

TEST(Url, JudgeProtocolByPrefix) {
    const std::pair<const char*, int32_t> cases[] = {
        {"HtTp://host/a", kProtocolHttp},
        {"https://host/a", kProtocolHttps},
        {"HTTPS://host/a", kProtocolHttps},
        {"fTp://host/a", kProtocolFtp},
        {"file://host/a", kProtocolNone},
        {"http:/host", kProtocolNone},
        {"", kProtocolNone},
        {"http:\\\\host", kProtocolNone},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(JudgeProtocol(url), expected) << url;
}

struct HttpSplitCase {
    std::string url;
    int32_t result;
    std::string host;
    int32_t port;
    std::string path;
};

TEST(Url, SplitHttpUrl) {
    const std::string longPath = "/" + std::string(1022, 'p');  // 1023 characters: the limit
    const HttpSplitCase cases[] = {
        {"http://host:8080/a/b.7z", 1, "host", 8080, "/a/b.7z"},
        {"http://127.0.0.2/sp_qx/version.dat", 1, "127.0.0.2", 80, "/sp_qx/version.dat"},
        // The scheme is skipped by count: an https URL keeps its host inside the path.
        {"https://host/a", 1, "", 80, "/host/a"},
        {"http://host:65535/", 1, "host", 65535, "/"},
        {"http://host" + longPath, 1, "host", 80, longPath},
        {"http://host", -1, "", 0, ""},
        {"http://host" + longPath + "x", -1, "", 0, ""},            // path over 1023
        {"http://" + std::string(2040, 'h') + "/", -1, "", 0, ""},  // URL of 2048
        {"http://host:12345678/a", -1, "", 0, ""},                  // port text over 7
        {"http://host:70000/a", -1, "", 0, ""},
        {"http://host:0/a", -1, "", 0, ""},
        {"http://host:8o/a", -1, "", 0, ""},
        {"http://host:/a", -1, "", 0, ""},
    };
    for (const HttpSplitCase& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        std::string host = "?", path = "?";
        int32_t port = -7;
        ASSERT_EQ(SplitHttpUrl(c.url, host, port, path), c.result);
        if (c.result == 1) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(path, c.path);
        }
    }
}

struct FtpSplitCase {
    std::string url;
    int32_t result;
    std::string host;
    int32_t port;
    std::string path;
    std::string user;
    std::string password;
};

TEST(Url, SplitFtpUrl) {
    const std::string anonymous(kAnonymousPassword);
    const FtpSplitCase cases[] = {
        {"ftp://host/pub/f", 0, "host", 21, "/pub/f", "anonymous", anonymous},
        {"ftp://me:secret@host:2121/pub/f", 0, "host", 2121, "/pub/f", "me", "secret"},
        {"ftp://me@host/f", 0, "host", 21, "/f", "me", anonymous},
        {"ftp://me:p@ss@host/f", 0, "host", 21, "/f", "me", "p@ss"},
        {"ftp://host", -1, "", 0, "", "", ""},
        {"ftp://" + std::string(260, 'u') + "@host/f", -1, "", 0, "", "", ""},
        {"ftp://host/" + std::string(1018, 'f'), -1, "", 0, "", "", ""},  // URL of 1024
        {"ftp://host:99999/f", -1, "", 0, "", "", ""},
    };
    EXPECT_EQ(anonymous.size(), 7u);
    EXPECT_EQ(anonymous.back(), '@');
    for (const FtpSplitCase& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        std::string host, path, user, password;
        int32_t port = 0;
        ASSERT_EQ(SplitFtpUrl(c.url, host, port, path, user, password), c.result);
        if (c.result == 0) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(path, c.path);
            EXPECT_EQ(user, c.user);
            EXPECT_EQ(password, c.password);
        }
    }
}

}  // namespace
}  // namespace enqx
