// The test program doubles as the crashing program of the crash-dump tests: started with
// kCrashChildVariable set to a crash kind, it installs the crash handler before anything of the
// test framework runs and crashes that way, in the working folder it was started in.
#pragma once

#include <string>

namespace enqx::test {

inline constexpr char kCrashChildVariable[] = "ENQX_CRASH_CHILD";

// Crash kinds and the function of the child that crashes (what a backtrace must name).
inline constexpr char kNullWrite[] = "null-write";               // CrashByNullWrite, SIGSEGV
inline constexpr char kStackOverflow[] = "stack-overflow";       // CrashByStackOverflow, SIGSEGV
inline constexpr char kAbort[] = "abort";                        // CrashByAbort, SIGABRT
inline constexpr char kThreadNullWrite[] = "thread-null-write";  // CrashOnSecondThread, SIGSEGV
// "raise:N" raises signal N.

// What CrashByNullWrite leaves in its stack frame just before the fault.
inline constexpr char kStackMarker[] = "enqx-stack-marker";

struct ChildEnd {
    int pid = 0;
    int exitStatus = -1;  // -1 when the child did not exit normally
    int killSignal = 0;   // the signal that killed it, if one did
    std::string errorOutput;
};

// Runs the test program as a crashing child in `folder`; with `removeFolder` the folder is
// deleted after the child has made it its working folder.
ChildEnd RunCrashChild(const std::string& kind, const std::string& folder,
                       bool removeFolder = false);

// The path of the running test program.
std::string SelfPath();

}  // namespace enqx::test
