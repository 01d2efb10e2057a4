// Writes a minidump of the running process from inside a crash signal handler: the system, the
// crashing thread with its registers and stack, the fault, the mapped ELF modules with their
// build ids, the process map, status, command line and auxiliary vector, and the process id.
// Only async-signal-safe system calls are made and nothing is allocated: all buffers are static,
// so one dump is written at a time (the crash handler lets only one thread in).
#pragma once

#include <signal.h>

#include <cstdint>

#include "app/system_description.h"

namespace enqx {

struct CrashSnapshot {
    int signal = 0;
    const siginfo_t* info = nullptr;  // may be null
    const void* ucontext = nullptr;   // the handler's ucontext_t
    uint32_t processId = 0;
    uint32_t threadId = 0;  // the crashing thread
};

// Writes the dump into `fd`, a file opened for writing and empty. False when the file could not
// be written (its content is then unusable); memory that cannot be read is left as zeros.
bool WriteMinidump(int fd, const CrashSnapshot& crash, const SystemDescription& system);

}  // namespace enqx
