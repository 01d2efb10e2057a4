// What the dump says about the machine: processor, processor count and kernel release. Gathered
// once, outside any signal handler, because uname and sysconf are not async-signal-safe.
#pragma once

#include "app/minidump_format.h"

namespace enqx {

struct SystemDescription {
    minidump::SystemInfo info{};  // csdVersionRva left for the writer
    char kernel[400] = {};        // "Linux <release> <version> <machine>"
};

void DescribeSystem(SystemDescription& out);

}  // namespace enqx
