// Fetching a mirror's signed manifest through the download engine: only what this mirror serves
// now, within the size bound, for the version asked, signed by the publisher's key, is taken.
#include "installer/fetch_release_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "signing_key.h"
#include "support/nginx_fixture.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::TempDir;
using test::WriteFile;

std::unique_ptr<release::SigningKey> NewKey() {
    std::string error;
    return release::SigningKey::Generate(error);
}

// A signed manifest of `version` with one file.
std::string Manifest(const release::SigningKey& key, const std::string& version) {
    const std::string body =
        FormatManifestBody({version, key.publicKey(), {{version + "/checkdownloadlist.dat", {}}}});
    return body + FormatManifestSignature(*key.Sign(body));
}

TEST(FetchReleaseManifest, TakesOnlyTheSignedManifestOfTheVersionThisMirrorServes) {
    const auto publisher = NewKey();
    const auto stranger = NewKey();
    ASSERT_TRUE(publisher && stranger);
    const ReleaseKey key = ReleaseKey::FromBytes(publisher->publicKey());
    struct Case {
        const char* name;
        std::optional<std::string> served;  // nothing: the mirror has none
        ManifestRefusal refusal;
    };
    const std::string good = Manifest(*publisher, "2.0");
    const Case cases[] = {
        {"signed by the publisher", good, ManifestRefusal::None},
        {"none on the mirror, a stale one in the folder", std::nullopt, ManifestRefusal::Missing},
        {"another version's", Manifest(*publisher, "1.9"), ManifestRefusal::Malformed},
        {"a stranger's", Manifest(*stranger, "2.0"), ManifestRefusal::OtherKey},
        {"larger than a manifest may be", good + std::string(kMaxManifestBytes, '\n'),
         ManifestRefusal::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        TempDir folder;
        std::filesystem::create_directories(root / "2.0");
        if (c.served)
            WriteFile(root / "2.0/release.manifest", *c.served);
        WriteFile(folder / "release.manifest", good);  // left by an earlier fetch elsewhere
        test::NginxFixture nginx(root.path());
        Engine engine;
        const ManifestReading reading = FetchReleaseManifest(
            engine, Utf8ToUtf16(nginx.BaseUrl(2)), u"2.0", Utf8ToUtf16(folder.path()), key);
        EXPECT_EQ(reading.refusal, c.refusal) << reading.detail;
        EXPECT_EQ(reading.manifest.has_value(), c.refusal == ManifestRefusal::None);
    }
}

}  // namespace
}  // namespace enqx
