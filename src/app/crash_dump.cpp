#include "app/crash_dump.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>

#include "app/crash_syscalls.h"
#include "app/minidump_writer.h"
#include "app/system_description.h"

namespace enqx {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The dump is written under this name and renamed when complete, so a dump cut short never
// takes the place of an earlier complete one.
constexpr char kPartialDumpName[] = "EnQxDownload.dmp.part";
constexpr size_t kAltStackBytes = size_t{128} << 10;
constexpr size_t kGuardBytes = 4096;

SystemDescription systemDescription;
std::atomic<bool> installed{false};
// The thread writing the dump; 0 while there is none.
std::atomic<long> crashingThread{0};
static_assert(std::atomic<long>::is_always_lock_free);

// Once a thread writes the dump, others that crash wait here until it ends the process.
[[noreturn]] void WaitForTheEnd(int signal) {
    for (int i = 0; i < 600; ++i)
        crash_sys::SleepSeconds(1);
    crash_sys::ExitGroup(128 + signal);
}

void WriteDumpFile(int signal, siginfo_t* info, void* ucontext, long threadId) {
    const long fd = crash_sys::OpenAt(kPartialDumpName,
                                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    CrashSnapshot crash;
    crash.signal = signal;
    crash.info = info;
    crash.ucontext = ucontext;
    crash.processId = static_cast<uint32_t>(crash_sys::ProcessId());
    crash.threadId = static_cast<uint32_t>(threadId);
    bool written = WriteMinidump(static_cast<int>(fd), crash, systemDescription);
    written = crash_sys::FSync(static_cast<int>(fd)) == 0 && written;
    written = crash_sys::Close(static_cast<int>(fd)) == 0 && written;
    if (!written || crash_sys::Rename(kPartialDumpName, kCrashDumpFileName) != 0)
        crash_sys::Unlink(kPartialDumpName);
}

// A stack of its own for the handler, with a guard page below it, so that the handler runs when
// the thread's own stack is used up.
void UseAlternateStack() {
    void* memory = ::mmap(nullptr, kAltStackBytes + kGuardBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return;
    ::mprotect(memory, kGuardBytes, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + kGuardBytes;
    stack.ss_size = kAltStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0)
        ::munmap(memory, kAltStackBytes + kGuardBytes);
}

}  // namespace

void CrashDumpFilter(int signal, siginfo_t* info, void* ucontext) {
    const long self = crash_sys::ThreadId();
    long expected = 0;
    if (!crashingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)  // the handler itself failed: end without a dump
            crash_sys::ExitGroup(128 + signal);
        WaitForTheEnd(signal);
    }
    WriteDumpFile(signal, info, ucontext, self);
    crash_sys::ExitGroup(128 + signal);
}

void InstallCrashDumpHandler() {
    if (installed.exchange(true))
        return;
    const int savedErrno = errno;
    DescribeSystem(systemDescription);
    UseAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = CrashDumpFilter;
    // SA_NODEFER lets a fault inside the handler reach it again, so that it ends the process
    // quietly instead of the kernel killing it with a core dump.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        ::sigaction(signal, &action, nullptr);
    errno = savedErrno;
}

}  // namespace enqx
