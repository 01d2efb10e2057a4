// The event reports of simulated installations as installers send them: launches that go no
// further, pauses and continues, failed downloads that move to the next mirror, damaged files
// fetched again, mirrors all down, unpacking, finishing and playing; with what a report over
// them must count.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace enqx::bench {

struct SimulatedInstallations {
    // The report bodies of each device, in the order the device sends them.
    std::vector<std::vector<std::string>> devices;
    // Devices that reached each funnel step (launch, Install, download at 100%, Ready2Play,
    // Play), and the error reports among all reports.
    std::array<uint64_t, 5> reached{};
    uint64_t errors = 0;
};

// `count` installations, the same for the same seed.
SimulatedInstallations SimulateInstallations(size_t count, uint32_t seed);

}  // namespace enqx::bench
