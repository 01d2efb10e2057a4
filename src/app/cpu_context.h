// The interrupted thread's registers, from the signal handler's ucontext, in the minidump
// thread-context layout of this machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/minidump_format.h"

namespace enqx {

#if defined(__x86_64__)
using CpuContext = minidump::ContextAmd64;
inline constexpr uint16_t kDumpArchitecture = minidump::kArchitectureAmd64;
#elif defined(__aarch64__)
using CpuContext = minidump::ContextArm64;
inline constexpr uint16_t kDumpArchitecture = minidump::kArchitectureArm64Breakpad;
#else
#error "crash dumps are written for x86-64 and AArch64 only"
#endif

// Fills `out` from the `ucontext_t` a SA_SIGINFO handler receives.
void FillCpuContext(const void* ucontext, CpuContext& out);

uint64_t StackPointer(const CpuContext& context);
uint64_t InstructionPointer(const CpuContext& context);

}  // namespace enqx
