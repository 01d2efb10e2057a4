// The crash-dump filter: a fault, abort or trap anywhere in the process writes a minidump
// "EnQxDownload.dmp" into the current folder (replacing an earlier one) and ends the process
// quietly with the exit status 128 + the signal number: no core file, no message. The dump opens
// in lldb: `lldb --core EnQxDownload.dmp` (with `target create PROGRAM --core EnQxDownload.dmp`
// when the program is elsewhere), then `bt`.
#pragma once

#include <signal.h>

namespace enqx {

inline constexpr char kCrashDumpFileName[] = "EnQxDownload.dmp";

// Installs CrashDumpFilter for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS, on
// an alternate signal stack of the calling thread so that a stack overflow of that thread is
// caught too. Called first at start-up, on the main thread; later calls change nothing.
void InstallCrashDumpHandler();

// The signal handler: writes the dump of the whole process with the crashing thread's registers
// and stack, then ends the process. When the dump cannot be created nothing is written and the
// process ends all the same. A second crash while the dump is written (on any thread) ends the
// process too, without a second dump.
void CrashDumpFilter(int signal, siginfo_t* info, void* ucontext);

}  // namespace enqx
