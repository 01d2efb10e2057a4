/*
 * Tests loading the server configuration. LoadServerConfig uses the built-in server.ini and
 * LoadServerConfigFromData uses given bytes. Both read the [config] section into the eight
 * wide-string fields of ServerConfig and publish domainurl, domainurl2 and sourceip as MirrorUrls
 * in a SharedValue. The bytes pass through a temporary file named configFile<pid>.ini in the given
 * folder, which must be gone afterwards. An empty domainurl2 is accepted, while any other empty
 * server key fails the load.
 */
#include "config/server_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::TempDir;
using test::WriteFile;

// These are the six server keys checked for empty values; the two pop addresses are not among
// them.
constexpr const char* kServerKeys[] = {"domainurl",     "domainurl2",     "sourceip",
                                       "domainurlhttp", "domainurlhttp2", "sourceiphttp"};

// A configuration file with every key set to "https://<key>/", except those overridden.
std::string ConfigFile(const std::map<std::string, std::string>& overrides = {}) {
    // An override of "" writes "key=" with an empty value, and all lines end in CRLF like the
    // built-in file.
    std::string file = "[config]\r\n";
    for (const char* key :
         {"domainurl", "domainurl2", "sourceip", "domainurlhttp", "domainurlhttp2", "sourceiphttp",
          "installPopAddress", "downloadPopAddress"}) {
        const auto it = overrides.find(key);
        file += std::string(key) + "=" +
                (it != overrides.end() ? it->second : "https://" + std::string(key) + "/") + "\r\n";
    }
    return file;
}

bool FolderIsEmpty(const std::string& folder) {
    return std::filesystem::is_empty(folder);
}

class ServerConfigTest : public ::testing::Test {
  protected:
    SharedValue<MirrorUrls> probe;
    std::string folder() const { return dir.path() + "/"; }
    TempDir dir;
    ServerConfig config;
};

TEST_F(ServerConfigTest, BuiltInConfigurationLoadsEveryValueAndTheMirrorStrings) {
    const std::string profile = std::string(ENQX_LOCAL_PROFILE_DIR) + "/server.ini";
    ASSERT_TRUE(LoadServerConfig(folder(), config, probe));
    // Expected values are read from the built-in profile itself, so the test follows whatever that
    // file holds.
    const auto expected = [&](const char* key) {
        return ReadProfileStringW(profile, "config", key);
    };
    EXPECT_EQ(config.domainurl, expected("domainurl"));
    EXPECT_EQ(config.domainurl2, expected("domainurl2"));
    EXPECT_EQ(config.sourceip, expected("sourceip"));
    EXPECT_EQ(config.domainurlhttp, expected("domainurlhttp"));
    EXPECT_EQ(config.domainurlhttp2, expected("domainurlhttp2"));
    EXPECT_EQ(config.sourceiphttp, expected("sourceiphttp"));
    EXPECT_EQ(config.installPopAddress, expected("installPopAddress"));
    EXPECT_EQ(config.downloadPopAddress, expected("downloadPopAddress"));
    EXPECT_FALSE(config.domainurl.empty());
    // Only the three non-http values are published as mirror strings.
    const MirrorUrls mirrors = probe.Get();
    EXPECT_EQ(mirrors.first, config.domainurl);
    EXPECT_EQ(mirrors.second, config.domainurl2);
    EXPECT_EQ(mirrors.source, config.sourceip);
    EXPECT_TRUE(FolderIsEmpty(dir.path()));
}

TEST_F(ServerConfigTest, EmptySecondMirrorIsAccepted) {
    ASSERT_TRUE(
        LoadServerConfigFromData(folder(), ConfigFile({{"domainurl2", ""}}), config, probe));
    EXPECT_EQ(config.domainurl2, u"");
    EXPECT_EQ(probe.Get().second, u"");
    EXPECT_EQ(config.downloadPopAddress, u"https://downloadPopAddress/");
}

TEST_F(ServerConfigTest, EachOtherEmptyServerValueFailsAndKeepsWhatWasRead) {
    for (const char* key : kServerKeys) {
        if (std::string(key) == "domainurl2")
            continue;
        // The config is reset each round, so each result comes from this key's load alone.
        config = ServerConfig{};
        EXPECT_FALSE(LoadServerConfigFromData(folder(), ConfigFile({{key, ""}}), config, probe))
            << key;
        // domainurl2 is filled even when domainurl is the empty key, so all six server values are
        // read before any is checked. The pop addresses and the mirror strings are set only on
        // success.
        EXPECT_EQ(config.domainurl2, u"https://domainurl2/") << key;
        EXPECT_EQ(config.installPopAddress, u"") << key;
        EXPECT_EQ(config.downloadPopAddress, u"") << key;
        EXPECT_EQ(probe.Get().first, u"") << key;
        EXPECT_TRUE(FolderIsEmpty(dir.path())) << key;
    }
}

TEST_F(ServerConfigTest, ValuesAreTrimmedAndCutTo1023Units) {
    // 2008 ASCII bytes, so cutting 1023 UTF-16 units equals the 1023-byte prefix.
    const std::string longUrl = "https://" + std::string(2000, 'a');
    ASSERT_TRUE(LoadServerConfigFromData(
        folder(), ConfigFile({{"domainurl", "  https://x/  "}, {"sourceip", longUrl}}), config,
        probe));
    EXPECT_EQ(config.domainurl, u"https://x/");
    EXPECT_EQ(config.sourceip, Utf8ToUtf16(longUrl.substr(0, 1023)));
}

TEST_F(ServerConfigTest, UnwritableFolderFailsWithoutTouchingTheConfiguration) {
    WriteFile(dir / "plain", "a file, not a folder");
    config.domainurl = u"kept";
    // The four failures cover a folder that cannot be created, an empty folder, empty data and
    // oversized data. None of them touches the fields: domainurl keeps "kept" and sourceip stays
    // unset.
    EXPECT_FALSE(LoadServerConfig(dir / "plain/sub/", config, probe));
    EXPECT_FALSE(LoadServerConfig("", config, probe));
    EXPECT_FALSE(LoadServerConfigFromData(folder(), "", config, probe));
    EXPECT_FALSE(
        LoadServerConfigFromData(folder(), ConfigFile() + std::string(10240, ';'), config, probe));
    EXPECT_EQ(config.domainurl, u"kept");
    EXPECT_EQ(config.sourceip, u"");
    EXPECT_EQ(probe.Get().first, u"");
}

TEST_F(ServerConfigTest, TemporaryFileIsNamedByTheProcessIdAndReplacedIfPresent) {
    const std::string own = "configFile" + std::to_string(CurrentProcessId()) + ".ini";
    const std::string other = "configFile" + std::to_string(CurrentProcessId() + 1) + ".ini";
    // A stale file with this process's name is replaced: its domainurl must not be the one read.
    WriteFile(dir / own, "[config]\r\ndomainurl=https://stale/\r\n" + std::string(20000, ';'));
    WriteFile(dir / other, "another instance");
    ASSERT_TRUE(LoadServerConfigFromData(folder(), ConfigFile(), config, probe));
    EXPECT_EQ(config.domainurl, u"https://domainurl/");
    // After loading, the process's own temporary file is removed, while the other instance's file
    // is left as it was.
    EXPECT_FALSE(FileExists(dir / own));
    EXPECT_EQ(test::ReadFile(dir / other), "another instance");

    // A folder holding the temporary name cannot be replaced, so the load fails.
    std::filesystem::create_directory(dir / own);
    EXPECT_FALSE(LoadServerConfigFromData(folder(), ConfigFile(), config, probe));
}

}  // namespace
}  // namespace enqx
