// The system calls the crash handler makes, issued directly: they are async-signal-safe, set no
// locks, allocate nothing and bypass the sanitizers' wrappers, which would check (and report)
// the raw stack memory the handler copies. Each returns the kernel's result, a negative errno on
// failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace enqx::crash_sys {

long OpenAt(const char* path, int flags, int mode);
long Read(int fd, void* buffer, size_t size);
// Writes `size` bytes from `data` at `offset`; `data` may be any address of the process: an
// unmapped one gives -EFAULT instead of a fault.
long PWrite(int fd, const void* data, size_t size, uint64_t offset);
long Close(int fd);
long FSync(int fd);
long Truncate(int fd, uint64_t size);
long Rename(const char* from, const char* to);
long Unlink(const char* path);
long ProcessId();
long ThreadId();
long SleepSeconds(long seconds);
// Seconds since the epoch.
long RealTimeSeconds();
[[noreturn]] void ExitGroup(int status);

}  // namespace enqx::crash_sys
