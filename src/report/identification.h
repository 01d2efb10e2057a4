// The names of this machine and its operating system that every event report carries. Each is a
// pure function of facts, so that it can be checked with facts given by a test; GetDeviceId and
// GetOsName feed those functions from the running system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace enqx {

inline constexpr size_t kMaxFingerprint = 1023;

struct MachineFacts {
    std::vector<HardwareAddress> adapters;       // in the system's order
    std::optional<uint32_t> systemVolumeSerial;  // the root file system, in place of C:
    std::optional<uint32_t> secondVolumeSerial;  // the home folder's, in place of D:
    uint32_t cpuFeatureFlags = 0;
    std::string cpuVendor;
};

// The adapters' addresses as 12 upper-case hexadecimal digits each, the two volume serials in
// decimal (a missing first reads 0, a missing second repeats the first), then
// "<feature flags>-<vendor>"; cut to kMaxFingerprint characters.
std::string BuildFingerprint(const MachineFacts& facts);

// MD5HexText of the fingerprint: 32 upper-case hexadecimal characters.
std::u16string DeviceIdFor(const MachineFacts& facts);

MachineFacts ReadMachineFacts();
std::u16string GetDeviceId();

struct VersionNumbers {
    uint32_t major = 0;
    uint32_t minor = 0;
};

// What a Windows system reports about itself besides its kernel's own version numbers.
struct ReportedWindowsVersion {
    VersionNumbers version;
    bool ntPlatform = false;
    bool workstation = false;   // workstation product type
    bool x64Processor = false;  // processor architecture
    int serverR2Metric = 0;     // the system metric that tells Server 2003 R2
};

struct OsVersionFacts {
    std::optional<VersionNumbers> ntKernel;  // the kernel's own version numbers
    std::optional<ReportedWindowsVersion> windows;
    std::optional<VersionNumbers> linuxKernel;
};

// The first matching row of the Windows table, else "Linux_<major>_<minor>" of a Linux kernel,
// else empty.
std::u16string OsNameFor(const OsVersionFacts& facts);

// Major and minor number of a kernel release such as "6.1.0-18-amd64".
std::optional<VersionNumbers> ParseKernelRelease(std::string_view release);

OsVersionFacts ReadOsVersionFacts();
std::u16string GetOsName();

}  // namespace enqx
