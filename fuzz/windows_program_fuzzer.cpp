// Windows program headers: any bytes are read without a fault, and what is taken for a program
// has its DOS header, its PE signature where e_lfanew says, and an optional header the bytes hold.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/windows_program.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::span<const uint8_t> head(data, size);
    const std::optional<enqx::WindowsProgramInfo> info = enqx::ParseWindowsProgramHeader(head);
    if (!info)
        return 0;
    if (size < 64 || data[0] != 'M' || data[1] != 'Z')
        std::abort();
    const uint64_t pe = static_cast<uint64_t>(data[0x3C]) | uint64_t{data[0x3D]} << 8 |
                        uint64_t{data[0x3E]} << 16 | uint64_t{data[0x3F]} << 24;
    if (pe + 24 + 70 > size || data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 ||
        data[pe + 3] != 0)
        std::abort();
    return 0;
}
