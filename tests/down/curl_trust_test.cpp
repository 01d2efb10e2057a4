// Only the CA bundle built into the program is trusted, for every libcurl request of the engine.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <memory>
#include <thread>
#include <vector>

#include "curl_test_support.h"
#include "down/curl_ca_bundle.h"
#include "down/curl_requests.h"
#include "down/exports.h"

namespace enqx {
namespace {

using test::NginxFixture;
using test::NginxOptions;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kCerts = ENQX_TEST_CERTS_DIR;

// Sets an environment variable for the length of a scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { ::unsetenv(name_); }

  private:
    const char* name_;
};

struct TrustCase {
    const char* name;
    NginxOptions server;
};

TEST(CurlTrust, CertificatesOutsideTheBuiltInBundleOrForAnotherHostFail) {
    // OpenSSL's default locations stand for the system's store here: they trust the other CA. A
    // transfer that fell back to them would succeed.
    ScopedEnv certFile("SSL_CERT_FILE", kCerts + "/other-ca.crt");
    ScopedEnv certDir("SSL_CERT_DIR", kCerts);
    const TrustCase cases[] = {
        {"signed by a CA the bundle lacks",
         {kCerts + "/other-server.crt", kCerts + "/other-server.key", ""}},
        {"signed by the bundle's CA for another host",
         {kCerts + "/wrong-host.crt", kCerts + "/wrong-host.key", ""}},
    };
    test::LogCapture log;
    test::ConsoleCapture console;
    Engine engine(test::Recording(log, console));
    std::vector<std::thread> runs;
    std::vector<std::unique_ptr<TempDir>> roots, outs;
    std::vector<std::unique_ptr<NginxFixture>> servers;
    std::vector<int32_t> results(std::size(cases), 99);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        roots.push_back(std::make_unique<TempDir>());
        outs.push_back(std::make_unique<TempDir>());
        WriteFile(*roots[i] / "version.dat", "1.0.0");
        servers.push_back(std::make_unique<NginxFixture>(roots[i]->path(), cases[i].server));
        const std::string url = servers[i]->BaseUrl() + "version.dat";
        EXPECT_EQ(GetCurlFileSize(engine, url), -1.0);
        std::string text = "unchanged";
        EXPECT_EQ(CurlGetToText(engine, url, text), -1);
        EXPECT_EQ(text, "unchanged");
    }
    // A whole task gives up after its restarts; the cases run side by side.
    for (size_t i = 0; i < std::size(cases); ++i) {
        runs.emplace_back([&, i] {
            const std::string list = servers[i]->BaseUrl() + "version.dat\r\n";
            results[i] = engine.DownNN(list.c_str(), outs[i]->path().c_str(), nullptr,
                                       static_cast<int32_t>(i + 1), 500);
        });
    }
    for (auto& run : runs)
        run.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i], 0);
        EXPECT_FALSE(std::filesystem::exists(*outs[i] / "version.dat"));
    }
}

TEST(CurlTrust, BundleWithoutACertificateFailsClosed) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              SSL_CTX_free);
    ASSERT_TRUE(context);
    const std::string localCa = ReadFile(std::string(ENQX_LOCAL_PROFILE_DIR) + "/ca.crt");
    const std::string key = ReadFile(std::string(ENQX_LOCAL_PROFILE_DIR) + "/ca.key");
    EXPECT_EQ(AddCaBundle(context.get(), ""), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(AddCaBundle(context.get(), "no certificate here\n"), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(AddCaBundle(context.get(), key), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(AddCaBundle(nullptr, localCa), CURLE_ABORTED_BY_CALLBACK);
    X509_STORE* store = SSL_CTX_get_cert_store(context.get());
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 0);
    EXPECT_EQ(AddCaBundle(context.get(), localCa), CURLE_OK);
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 1);
    // The built-in bundle of this build is the local profile's CA.
    EXPECT_EQ(LoadCaBundle(nullptr, context.get(), nullptr), CURLE_OK);
}

}  // namespace
}  // namespace enqx
