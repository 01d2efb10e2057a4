// The GNU build id of an ELF image mapped in this process, read from its note segment in memory
// (the section headers are not mapped). Debuggers match a module's symbols by this id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/proc_maps.h"

namespace enqx {

inline constexpr size_t kMaxBuildIdBytes = 64;

// Copies the build id of the 64-bit ELF image whose header is mapped at `base` into `out`
// (kMaxBuildIdBytes) and returns its length; 0 when there is none. Only memory that `maps`
// shows readable is read, so a damaged or foreign image gives 0 rather than a fault.
size_t ReadElfBuildId(const ProcMaps& maps, uint64_t base, uint8_t* out);

}  // namespace enqx
