/*
 * Gathers facts that identify the machine: link-layer addresses of the network adapters through
 * getifaddrs, a file system identifier through statvfs, CPUID leaves 0 and 1 on x86, and the
 * kernel release through uname. Each function stands alone, and a failed system call gives an
 * empty or absent result rather than an error.
 */
#include "platform/machine.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace enqx {

std::vector<HardwareAddress> ListAdapterAddresses() {
    std::vector<HardwareAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        // Only AF_PACKET entries carry a link-layer address; entries without an address and the
        // loopback interface are skipped.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (link->sll_halen == 0)
            continue;
        HardwareAddress address{};
        // At most 6 bytes are copied, so an 8-byte address keeps its first 6, and a 4-byte one
        // keeps the zeros of the value-initialised array in its last 2.
        std::memcpy(address.data(), link->sll_addr,
                    std::min<size_t>(link->sll_halen, address.size()));
        addresses.push_back(address);
    }
    ::freeifaddrs(list);
    return addresses;
}

std::optional<uint32_t> VolumeSerial(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // The cast keeps only the low 32 bits of f_fsid.
    return static_cast<uint32_t>(info.f_fsid);
}

CpuIdentification ReadCpuIdentification() {
    CpuIdentification cpu;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        char vendor[12];
        std::memcpy(vendor, &ebx, 4);
        std::memcpy(vendor + 4, &edx, 4);
        std::memcpy(vendor + 8, &ecx, 4);
        cpu.vendor.assign(vendor, sizeof vendor);
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        cpu.featureFlags = edx;
#endif
    return cpu;
}

std::string KernelRelease() {
    utsname names{};
    return ::uname(&names) == 0 ? names.release : "";
}

}  // namespace enqx
