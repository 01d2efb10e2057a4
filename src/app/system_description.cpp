/*
 * Fills the machine description a crash dump carries: the dump's architecture and the Linux
 * platform, the online processor count, the x86 CPUID identity, and the kernel release both as
 * numbers and as one text line. DescribeSystem resets its output first, so any part that cannot be
 * read stays zero or empty.
 */
#include "app/system_description.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "app/cpu_context.h"

namespace enqx {

namespace {

// "6.1.0-18-amd64" gives 6, 1 and 0.
void KernelVersion(const char* release, minidump::SystemInfo& info) {
    // Parts missing from the release, as in "5.15", stay 0; digits after the third part, or after
    // any character other than a digit or dot, are ignored.
    uint32_t parts[3] = {};
    int part = 0;
    for (const char* p = release; *p && part < 3; ++p) {
        if (*p >= '0' && *p <= '9')
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(*p - '0');
        else if (*p == '.')
            ++part;
        else
            break;
    }
    info.majorVersion = parts[0];
    info.minorVersion = parts[1];
    info.buildNumber = parts[2];
}

void DescribeProcessor(minidump::SystemInfo& info) {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        info.cpu.x86.vendorId[0] = ebx;
        info.cpu.x86.vendorId[1] = edx;
        info.cpu.x86.vendorId[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.cpu.x86.versionInformation = eax;
        info.cpu.x86.featureInformation = edx;
        uint32_t family = (eax >> 8) & 0xf;
        uint32_t model = (eax >> 4) & 0xf;
        // For eax 0x000306A9 the stepping is 9, the model 0xA and the family 6, so the extended
        // model 3 joins as 0x3A. The level is then 6 and the revision 0x3A09.
        if (family == 0xf)
            family += (eax >> 20) & 0xff;
        if (family == 0x6 || family >= 0xf)
            model |= ((eax >> 16) & 0xf) << 4;
        info.processorLevel = static_cast<uint16_t>(family);
        info.processorRevision = static_cast<uint16_t>(model << 8 | (eax & 0xf));
    }
#else
    (void)info;
#endif
}

}  // namespace

void DescribeSystem(SystemDescription& out) {
    out = SystemDescription{};
    out.info.processorArchitecture = kDumpArchitecture;
    out.info.platformId = minidump::kPlatformLinux;
    // sysconf gives -1 on failure. The clamp turns that into 1, and it keeps a count above 255
    // from wrapping in the one-byte field.
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    out.info.numberOfProcessors = static_cast<uint8_t>(std::clamp(processors, 1L, 255L));
    DescribeProcessor(out.info);
    utsname names{};
    if (::uname(&names) == 0) {
        KernelVersion(names.release, out.info);
        std::snprintf(out.kernel, sizeof out.kernel, "%s %s %s %s", names.sysname, names.release,
                      names.version, names.machine);
    }
}

}  // namespace enqx
