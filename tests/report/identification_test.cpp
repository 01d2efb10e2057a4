/*
 * Checks how the device identifier and the OS name are formed. BuildFingerprint concatenates the
 * adapter addresses in upper-case hex, the two volume serials in decimal, then the CPU feature
 * flags, a dash and the vendor, cut to kMaxFingerprint. DeviceIdFor is the MD5 hex text of that
 * fingerprint. OsNameFor turns reported Windows or Linux version numbers into a name, and
 * ParseKernelRelease reads the major and minor numbers from a kernel release string.
 */
#include "report/identification.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "report/md5.h"

namespace enqx {
namespace {

MachineFacts SampleFacts() {
    MachineFacts facts;
    facts.adapters = {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0xff, 0xee, 0x0d, 0x0c, 0x0b, 0x0a}};
    facts.systemVolumeSerial = 3735928559u;
    facts.secondVolumeSerial = 12345u;
    facts.cpuFeatureFlags = 3219913727u;
    facts.cpuVendor = "GenuineIntel";
    return facts;
}

TEST(DeviceId, FingerprintNamesAdaptersVolumesAndProcessor) {
    MachineFacts facts = SampleFacts();
    // Each six-byte adapter gives twelve hex digits. The serials 3735928559 and 12345 follow with
    // no separator.
    EXPECT_EQ(BuildFingerprint(facts),
              "001A2B3C4D5EFFEE0D0C0B0A"
              "373592855912345"
              "3219913727-GenuineIntel");

    facts.adapters.clear();
    facts.secondVolumeSerial.reset();  // no second volume: the first is written again
    EXPECT_EQ(BuildFingerprint(facts),
              "37359285593735928559"
              "3219913727-GenuineIntel");
    // A missing system serial is written as 0; with the second also missing, that 0 is repeated,
    // giving "00".
    facts.systemVolumeSerial.reset();
    EXPECT_EQ(BuildFingerprint(facts),
              "00"
              "3219913727-GenuineIntel");
    facts.secondVolumeSerial = 7u;
    EXPECT_EQ(BuildFingerprint(facts),
              "07"
              "3219913727-GenuineIntel");
    facts.cpuVendor = std::string("Ab\0cd", 5);  // a C string ends at its zero byte
    EXPECT_EQ(BuildFingerprint(facts),
              "07"
              "3219913727-Ab");

    // A hundred adapters would give 1200 hex characters. The fingerprint keeps its start and stops
    // at kMaxFingerprint.
    facts.adapters.assign(100, HardwareAddress{1, 2, 3, 4, 5, 6});
    const std::string cut = BuildFingerprint(facts);
    EXPECT_EQ(cut.size(), kMaxFingerprint);
    EXPECT_EQ(cut.substr(0, 24), "010203040506010203040506");
}

TEST(DeviceId, IsTheDigestOfTheFingerprintAndFollowsEveryFact) {
    const MachineFacts facts = SampleFacts();
    const std::u16string id = DeviceIdFor(facts);
    // Equal facts give equal ids, and flipping a single bit of an adapter, a serial or the feature
    // flags changes the id.
    EXPECT_EQ(id, MD5HexText(BuildFingerprint(facts)));
    EXPECT_EQ(DeviceIdFor(SampleFacts()), id);

    MachineFacts changed = facts;
    changed.adapters[1][5] ^= 1;
    EXPECT_NE(DeviceIdFor(changed), id);
    changed = facts;
    changed.secondVolumeSerial = 12346u;
    EXPECT_NE(DeviceIdFor(changed), id);
    changed = facts;
    changed.cpuFeatureFlags ^= 1;
    EXPECT_NE(DeviceIdFor(changed), id);
}

TEST(DeviceId, ThisMachineHasAStableIdentifier) {
    // Whatever the machine, the id must be 32 upper-case hex characters and identical on a second
    // call.
    const std::u16string id = GetDeviceId();
    ASSERT_EQ(id.size(), 32u);
    for (char16_t c : id)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    EXPECT_EQ(GetDeviceId(), id);
}

TEST(OsName, FollowsTheVersionTable) {
    // By default the facts describe an NT-platform workstation that is not 64-bit and has an R2
    // value of 0.
    auto windows = [](uint32_t major, uint32_t minor, bool workstation = true, bool x64 = false,
                      int r2 = 0, bool nt = true) {
        OsVersionFacts facts;
        facts.windows = ReportedWindowsVersion{{major, minor}, nt, workstation, x64, r2};
        return facts;
    };
    auto withKernel = [](OsVersionFacts facts, uint32_t major, uint32_t minor) {
        facts.ntKernel = VersionNumbers{major, minor};
        return facts;
    };
    const struct {
        OsVersionFacts facts;
        std::u16string name;
    } rows[] = {
        {withKernel(windows(6, 2, false), 6, 3), u"Windows_8_1"},  // kernel first, any type
        {withKernel(windows(6, 2, false), 10, 0), u"Windows_10"},
        {withKernel(windows(6, 2), 6, 2), u"Windows_8"},
        {withKernel(windows(6, 2, false), 6, 2), u"Windows_Server_2012"},
        {windows(4, 0), u"Windows_Nt_4"},
        {windows(4, 0, true, false, 0, false), u""},  // 4.0 outside the NT platform
        {windows(4, 10, true, false, 0, false), u"Windows_98"},
        {windows(4, 90, true, false, 0, false), u"Windows_Me"},
        {windows(5, 0), u"Windows_2000"},
        {windows(5, 1), u"Windows_Xp"},
        {windows(5, 2, true, true), u"Windows_XpProfessional_x64"},
        {windows(5, 2, true, false, 0), u"Windows_Server_2003"},
        {windows(5, 2, false, true, 1), u"Windows_Server_2003_R2"},
        {windows(6, 0), u"Windows_Vista"},
        {windows(6, 0, false), u"Windows_Server_2008"},
        {windows(6, 1), u"Windows_7"},
        {windows(6, 1, false), u"Windows_Server_2008_R2"},
        {windows(6, 3), u""},  // 6.3 only counts from the kernel's own numbers
        {windows(10, 0), u""},
        {OsVersionFacts{}, u""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OsNameFor(row.facts), row.name) << std::string(row.name.begin(), row.name.end());

    // Only Linux kernel numbers are given, so the name is "Linux_" plus major and minor.
    OsVersionFacts linux;
    linux.linuxKernel = VersionNumbers{6, 1};
    EXPECT_EQ(OsNameFor(linux), u"Linux_6_1");
}

TEST(OsName, ReadsTheKernelRelease) {
    EXPECT_EQ(ParseKernelRelease("6.1.0-18-amd64")->minor, 1u);
    EXPECT_EQ(ParseKernelRelease("5.15")->major, 5u);
    EXPECT_EQ(ParseKernelRelease("5.15")->minor, 15u);
    // Both a major and a minor number are required, with digits on each side of the dot; anything
    // after the minor is ignored. A major too large for 32 bits is refused.
    for (const char* bad : {"", "6", "6.", "x.1", "6.x", ".1", "99999999999.1"})
        EXPECT_FALSE(ParseKernelRelease(bad)) << bad;

    utsname names{};
    // The expected name is rebuilt from the running kernel's release, so this check holds on
    // whichever machine runs it.
    ASSERT_EQ(::uname(&names), 0);
    const std::optional<VersionNumbers> running = ParseKernelRelease(names.release);
    ASSERT_TRUE(running);
    const std::string expected =
        "Linux_" + std::to_string(running->major) + "_" + std::to_string(running->minor);
    EXPECT_EQ(GetOsName(), std::u16string(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace enqx
