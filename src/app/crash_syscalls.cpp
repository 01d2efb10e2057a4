/*
 * Issues each system call the crash handler needs through syscall(2). Result turns syscall's
 * failure (-1 with errno set) into the negative errno that callers test against. ProcessId and
 * ThreadId return the raw value, and ExitGroup never returns.
 */
#include "app/crash_syscalls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace enqx::crash_sys {

namespace {

// syscall(2) reports failure as -1 with errno; the callers want the kernel's -errno.
long Result(long value) {
    // A failed open that sets errno to ENOENT returns -ENOENT here. Every other value, including
    // 0, passes through unchanged.
    return value == -1 ? -errno : value;
}

}  // namespace

long OpenAt(const char* path, int flags, int mode) {
    return Result(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

long Read(int fd, void* buffer, size_t size) {
    return Result(::syscall(SYS_read, fd, buffer, size));
}

long PWrite(int fd, const void* data, size_t size, uint64_t offset) {
    return Result(::syscall(SYS_pwrite64, fd, data, size, static_cast<off_t>(offset)));
}

long Close(int fd) {
    return Result(::syscall(SYS_close, fd));
}

long FSync(int fd) {
    return Result(::syscall(SYS_fsync, fd));
}

long Truncate(int fd, uint64_t size) {
    return Result(::syscall(SYS_ftruncate, fd, static_cast<off_t>(size)));
}

long Rename(const char* from, const char* to) {
    return Result(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

long Unlink(const char* path) {
    return Result(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

long ProcessId() {
    return ::syscall(SYS_getpid);
}

long ThreadId() {
    return ::syscall(SYS_gettid);
}

long SleepSeconds(long seconds) {
    timespec span{seconds, 0};
    return Result(::syscall(SYS_nanosleep, &span, nullptr));
}

long RealTimeSeconds() {
    timespec now{};
    // A failed clock read gives 0 seconds instead of an error code.
    if (::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) != 0)
        return 0;
    return now.tv_sec;
}

void ExitGroup(int status) {
    // The loop keeps the [[noreturn]] promise even if the call were ever to come back.
    for (;;)
        ::syscall(SYS_exit_group, status);
}

}  // namespace enqx::crash_sys
