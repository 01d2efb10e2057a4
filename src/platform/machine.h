// Facts that name this machine and its operating system: the network adapters' hardware
// addresses, file-system identifiers in place of volume serial numbers, the processor's
// identification and the kernel release.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace enqx {

using HardwareAddress = std::array<unsigned char, 6>;

// The first 6 bytes of the link-layer address of every network interface that has one, in the
// system's order (interface index); shorter addresses are padded with zeros. The loopback
// interface is left out, as it is no adapter.
std::vector<HardwareAddress> ListAdapterAddresses();

// The low 32 bits of the identifier (statvfs f_fsid) of the file system that holds `path`, or
// nothing when it cannot be examined.
std::optional<uint32_t> VolumeSerial(const std::string& path);

struct CpuIdentification {
    uint32_t featureFlags = 0;  // EDX of leaf 1
    std::string vendor;         // EBX, EDX, ECX of leaf 0: 12 characters
};

// Zeros and an empty vendor where the processor has no identification instruction.
CpuIdentification ReadCpuIdentification();

// The running kernel's release text, for example "6.1.0-18-amd64"; empty when unknown.
std::string KernelRelease();

}  // namespace enqx
