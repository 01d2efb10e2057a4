/*
 * Turns machine facts into a device identifier and OS version facts into an OS name, keeping each
 * pure function apart from the code that reads the running system. The fingerprint joins adapter
 * addresses, two volume serials, CPU feature flags and vendor, and MD5HexText hashes it.
 * ReadOsVersionFacts fills only linuxKernel, so through GetOsName only the Linux branch of
 * OsNameFor can match; the Windows rows are reached only with facts a caller supplies.
 */
#include "report/identification.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/text.h"
#include "report/md5.h"

namespace enqx {
namespace {

bool Is(VersionNumbers v, uint32_t major, uint32_t minor) {
    return v.major == major && v.minor == minor;
}

// Rows are checked in order and the first match wins. Version 4.0 counts only with ntPlatform set.
// Version 5.2 splits three ways: a 64-bit workstation first, then any nonzero serverR2Metric for
// the R2 name. Null when no row matches, and OsNameFor then moves on to the Linux facts.
const char16_t* WindowsName(const ReportedWindowsVersion& w) {
    const VersionNumbers v = w.version;
    if (Is(v, 4, 0) && w.ntPlatform)
        return u"Windows_Nt_4";
    if (Is(v, 4, 10))
        return u"Windows_98";
    if (Is(v, 4, 90))
        return u"Windows_Me";
    if (Is(v, 5, 0))
        return u"Windows_2000";
    if (Is(v, 5, 1))
        return u"Windows_Xp";
    if (Is(v, 5, 2)) {
        if (w.workstation && w.x64Processor)
            return u"Windows_XpProfessional_x64";
        return w.serverR2Metric == 0 ? u"Windows_Server_2003" : u"Windows_Server_2003_R2";
    }
    if (Is(v, 6, 0))
        return w.workstation ? u"Windows_Vista" : u"Windows_Server_2008";
    if (Is(v, 6, 1))
        return w.workstation ? u"Windows_7" : u"Windows_Server_2008_R2";
    if (Is(v, 6, 2))
        return w.workstation ? u"Windows_8" : u"Windows_Server_2012";
    return nullptr;
}

// Reads decimal digits at the front of `text`; nothing when there are none or too many.
std::optional<uint32_t> TakeNumber(std::string_view& text) {
    // The sum is kept in 64 bits so a value past 32 bits is caught after each digit, before it can
    // wrap; "4294967296" fails at its last digit.
    uint64_t value = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // Only a successful read consumes the digits; on failure `text` is left as it was.
    text.remove_prefix(digits);
    return static_cast<uint32_t>(value);
}

}  // namespace

std::string BuildFingerprint(const MachineFacts& facts) {
    std::string text;
    char piece[64];
    for (const HardwareAddress& a : facts.adapters) {
        // Each of the first six address elements becomes two upper-case hex digits with no
        // separator, so two adapters add 24 characters.
        std::snprintf(piece, sizeof piece, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
                      a[5]);
        text += piece;
    }
    const uint32_t first = facts.systemVolumeSerial.value_or(0);
    // The serials are written back to back: system serial 12 with no second gives "1212", and
    // neither gives "00".
    std::snprintf(piece, sizeof piece, "%u%u", first, facts.secondVolumeSerial.value_or(first));
    text += piece;
    std::snprintf(piece, sizeof piece, "%u-", facts.cpuFeatureFlags);
    text += piece;
    // The vendor is a C string in the identification's format: it ends at a zero byte.
    text += std::string_view(facts.cpuVendor).substr(0, facts.cpuVendor.find('\0'));
    // The cut is applied after every part is appended, so the vendor or even the serials can be
    // lost from a long adapter list.
    if (text.size() > kMaxFingerprint)
        text.resize(kMaxFingerprint);
    return text;
}

std::u16string DeviceIdFor(const MachineFacts& facts) {
    return MD5HexText(BuildFingerprint(facts));
}

MachineFacts ReadMachineFacts() {
    MachineFacts facts;
    facts.adapters = ListAdapterAddresses();
    facts.systemVolumeSerial = VolumeSerial("/");
    facts.secondVolumeSerial = VolumeSerial(HomeFolder());
    const CpuIdentification cpu = ReadCpuIdentification();
    facts.cpuFeatureFlags = cpu.featureFlags;
    facts.cpuVendor = cpu.vendor;
    return facts;
}

std::u16string GetDeviceId() {
    return DeviceIdFor(ReadMachineFacts());
}

std::u16string OsNameFor(const OsVersionFacts& facts) {
    // The kernel's own numbers are tested before the reported Windows version, so 6.3 and 10.0 win
    // over any WindowsName row.
    if (facts.ntKernel && Is(*facts.ntKernel, 6, 3))
        return u"Windows_8_1";
    if (facts.ntKernel && Is(*facts.ntKernel, 10, 0))
        return u"Windows_10";
    if (facts.windows) {
        if (const char16_t* name = WindowsName(*facts.windows))
            return name;
    }
    if (facts.linuxKernel) {
        // A kernel 6.1 gives "Linux_6_1".
        return u"Linux_" + Utf8ToUtf16(std::to_string(facts.linuxKernel->major)) + u"_" +
               Utf8ToUtf16(std::to_string(facts.linuxKernel->minor));
    }
    return u"";
}

std::optional<VersionNumbers> ParseKernelRelease(std::string_view release) {
    const std::optional<uint32_t> major = TakeNumber(release);
    // A major must be followed by a dot, so "6" and "6-rc" fail. For "6.1.0-18-amd64" the major is
    // 6 and what remains is "1.0-18-amd64".
    if (!major || release.empty() || release.front() != '.')
        return std::nullopt;
    release.remove_prefix(1);
    // Only the leading digits of the rest are taken: "1.0-18-amd64" gives minor 1, and everything
    // after it is ignored.
    const std::optional<uint32_t> minor = TakeNumber(release);
    if (!minor)
        return std::nullopt;
    return VersionNumbers{*major, *minor};
}

OsVersionFacts ReadOsVersionFacts() {
    OsVersionFacts facts;
    facts.linuxKernel = ParseKernelRelease(KernelRelease());
    return facts;
}

std::u16string GetOsName() {
    return OsNameFor(ReadOsVersionFacts());
}

}  // namespace enqx
