// A signed release's package checked block by block as it arrives, in whole installations against
// nginx mirrors: a mirror that serves a wrong block is known at once, nothing of that block is
// decoded, and the package goes on from that block on the next mirror.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "install_harness.h"
#include "support/run_tool.h"
#include "verify/release_manifest.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;

// The harness's release with a package of many blocks (six files of 200 KB that do not pack, in
// blocks of 128 KiB input); the large asset goes, to keep the test short.
void UseManyBlockRelease(InstallHarness& h) {
    fs::remove(h.Path("game/package/assets/world.map"));
    fs::create_directories(h.Path("game/package/blocks"));
    for (int i = 0; i < 6; ++i)
        test::WriteFile(h.Path("game/package/blocks/b" + std::to_string(i) + ".bin"),
                        test::IncompressibleBytes(200000, i));
    fs::remove_all(h.mirror());
    const test::ToolRun build = test::RunTool(
        ENQX_RELEASE_TOOL, {"build", h.Path("game"), h.mirror(), "--version", "1.0.3",
                            "--block-size", "128K", "--sign", test::LocalSigningKeyFile()});
    ASSERT_EQ(build.status, 0) << build.err;
}

PackageParts SignedParts(const std::string& tree) {
    std::string error;
    const std::optional<ParsedManifest> parsed =
        ParseManifest(ReadFile(tree + "/1.0.3/" + kManifest2FileName), error);
    EXPECT_TRUE(parsed && parsed->manifest.package) << error;
    return parsed && parsed->manifest.package ? *parsed->manifest.package : PackageParts{};
}

// Overwrites `span` of the package in `tree` with zero bytes: the length stays the signed one.
void ZeroSpan(const std::string& tree, const PackageSpan& span) {
    std::fstream file(tree + "/1/enqx.7z", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(span.offset));
    const std::string zeros(span.size, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(file.good());
}

// The lines of an nginx access log that concern the package.
std::vector<std::string> PackageRequests(const test::NginxFixture& nginx) {
    std::vector<std::string> lines;
    std::istringstream log(nginx.AccessLog());
    for (std::string line; std::getline(log, line);) {
        if (line.find("/1/enqx.7z ") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// Body bytes nginx sent for the package's download from its first byte (no range).
uint64_t BytesSentFromStart(const test::NginxFixture& nginx) {
    uint64_t sent = 0;
    for (const std::string& line : PackageRequests(nginx)) {
        std::istringstream fields(line);
        std::string method, path, protocol, status, bytes, range;
        fields >> method >> path >> protocol >> status >> bytes >> range;
        if (status == "200")
            sent += std::stoull(bytes);
    }
    return sent;
}

bool Has(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The first mirror serves the package at its signed length with one part turned into a run of
// zeros (the third block, the last block, the start header or the end header); its check list and
// manifests are the publisher's. The part is refused as soon as it is on disk (a header: as soon
// as it is fetched ahead): the download there ends well before the package's end, and a wrong
// block is fetched again, from that very block on, from the third mirror. The installation ends
// with the release's own files.
TEST(SignedBlocks, AWrongPartEndsTheMirrorsDownloadAndIsFetchedFromTheNext) {
    enum class Part { ThirdBlock, LastBlock, StartHeader, EndHeader };
    const std::pair<Part, const char*> cases[] = {
        {Part::ThirdBlock, "the third block"},
        {Part::LastBlock, "the last block"},
        {Part::StartHeader, "the start header"},
        {Part::EndHeader, "the end header"},
    };
    for (const auto& [part, name] : cases) {
        SCOPED_TRACE(name);
        InstallHarness h;
        UseManyBlockRelease(h);
        const PackageParts parts = SignedParts(h.mirror());
        ASSERT_GT(parts.blocks.size(), 3u);
        const PackageSpan wrong = part == Part::ThirdBlock  ? parts.blocks[2]
                                  : part == Part::LastBlock ? parts.blocks.back()
                                  : part == Part::StartHeader
                                      ? PackageSpan{0, kPackageStartHeaderBytes}
                                      : parts.endHeader;
        const std::string zeros = h.CopyOfMirror("zeros");
        ZeroSpan(zeros, wrong);
        test::NginxOptions slow;
        slow.limitRate = "300k";
        test::NginxFixture bad(zeros, slow);
        test::NginxFixture good(h.mirror());
        // The second mirror is down, so the downloads start on the first.
        h.UseMirrors(bad.BaseUrl(1), test::ClosedMirror(), good.BaseUrl(3));
        h.Start(h.Deps());
        ASSERT_TRUE(h.InstallAndWait());
        h.ExpectReleaseIn(h.installFolder());
        EXPECT_FALSE(fs::exists(h.installFolder() + "tmp_download/staging"));
        h.Stop();
        const std::vector<std::string> errors = h.ErrorTypes();
        EXPECT_TRUE(Has(errors, "33")) << testing::PrintToString(errors);
        EXPECT_FALSE(Has(errors, "41")) << testing::PrintToString(errors);
        const uint64_t packageSize = parts.endHeader.offset + parts.endHeader.size;
        if (part != Part::LastBlock) {
            EXPECT_LT(BytesSentFromStart(bad), packageSize) << bad.AccessLog();
        }
        if (part == Part::ThirdBlock || part == Part::LastBlock) {
            const std::vector<std::string> resumed = PackageRequests(good);
            EXPECT_TRUE(std::any_of(resumed.begin(), resumed.end(), [&](const std::string& line) {
                return line.ends_with(" bytes=" + std::to_string(wrong.offset) + "-");
            })) << good.AccessLog();
        }
    }
}

}  // namespace
}  // namespace enqx
