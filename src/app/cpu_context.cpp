/*
 * Copies the interrupted thread's registers out of a signal handler's ucontext into the minidump
 * thread-context structure of the architecture the program is built for, x86-64 or AArch64.
 * FillCpuContext zeroes the output first, fills the integer and control registers, and sets
 * contextFlags to name exactly the register groups it filled. The floating-point flag is added
 * only when that state was actually found. StackPointer and InstructionPointer then read the stack
 * pointer and program counter back from a context filled this way, in the same layout.
 */
#include "app/cpu_context.h"

#include <signal.h>  // on AArch64 also the signal frame's records (asm/sigcontext.h)
#include <ucontext.h>

#include <cstring>

namespace enqx {

#if defined(__x86_64__)

void FillCpuContext(const void* ucontext, CpuContext& out) {
    // Zeroing first means every field and padding byte the ucontext does not supply is written to
    // the dump as zero rather than as stack garbage.
    std::memset(&out, 0, sizeof out);
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    const greg_t* g = uc->uc_mcontext.gregs;
    out.contextFlags = minidump::kContextAmd64Control | minidump::kContextAmd64Integer |
                       minidump::kContextAmd64Segments;
    out.rax = g[REG_RAX];
    out.rbx = g[REG_RBX];
    out.rcx = g[REG_RCX];
    out.rdx = g[REG_RDX];
    out.rsi = g[REG_RSI];
    out.rdi = g[REG_RDI];
    out.rbp = g[REG_RBP];
    out.rsp = g[REG_RSP];
    out.r8 = g[REG_R8];
    out.r9 = g[REG_R9];
    out.r10 = g[REG_R10];
    out.r11 = g[REG_R11];
    out.r12 = g[REG_R12];
    out.r13 = g[REG_R13];
    out.r14 = g[REG_R14];
    out.r15 = g[REG_R15];
    out.rip = g[REG_RIP];
    out.eFlags = static_cast<uint32_t>(g[REG_EFL]);
    // cs, gs, fs and ss share one slot, 16 bits each.
    const auto segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    out.segCs = static_cast<uint16_t>(segments);
    out.segGs = static_cast<uint16_t>(segments >> 16);
    out.segFs = static_cast<uint16_t>(segments >> 32);
    out.segSs = static_cast<uint16_t>(segments >> 48);
    // fpregs may be null, and then no floating-point state exists to copy; the context then goes
    // out without the floating-point flag, and its save area stays zero.
    if (uc->uc_mcontext.fpregs) {
        // The check fails the build unless the kernel's floating-point area and the dump's save
        // area are the same size, so the memcpy copies exactly the whole area.
        static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof(out.fltSave));
        std::memcpy(out.fltSave, uc->uc_mcontext.fpregs, sizeof(out.fltSave));
        out.mxCsr = uc->uc_mcontext.fpregs->mxcsr;
        out.contextFlags |= minidump::kContextAmd64FloatingPoint;
    }
}

uint64_t StackPointer(const CpuContext& context) {
    return context.rsp;
}
uint64_t InstructionPointer(const CpuContext& context) {
    return context.rip;
}

#elif defined(__aarch64__)

void FillCpuContext(const void* ucontext, CpuContext& out) {
    std::memset(&out, 0, sizeof out);
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    const mcontext_t& m = uc->uc_mcontext;
    out.contextFlags = minidump::kContextArm64Integer;
    // regs holds x0 to x30; the stack pointer is kept separately and goes into slot 31, which
    // StackPointer reads back.
    for (int i = 0; i < 31; ++i)
        out.iregs[i] = m.regs[i];
    out.iregs[31] = m.sp;
    out.pc = m.pc;
    out.cpsr = static_cast<uint32_t>(m.pstate);
    // The vector registers follow in the signal frame's extension records.
    const auto* record = reinterpret_cast<const _aarch64_ctx*>(m.__reserved);
    const auto* limit = reinterpret_cast<const unsigned char*>(m.__reserved) + sizeof m.__reserved;
    // The walk stops at the zero-magic terminator, at a record whose header would cross the end of
    // __reserved, or at a size smaller than a header, which would otherwise never advance.
    while (reinterpret_cast<const unsigned char*>(record) + sizeof *record <= limit &&
           record->magic != 0 && record->size >= sizeof *record) {
        // The size check comes before the cast, so a short record is never read as a full
        // fpsimd_context.
        if (record->magic == FPSIMD_MAGIC && record->size >= sizeof(fpsimd_context)) {
            const auto* fp = reinterpret_cast<const fpsimd_context*>(record);
            out.fpsr = fp->fpsr;
            out.fpcr = fp->fpcr;
            std::memcpy(out.vregs, fp->vregs, sizeof out.vregs);
            out.contextFlags |= minidump::kContextArm64FloatingPoint;
            break;
        }
        record = reinterpret_cast<const _aarch64_ctx*>(
            reinterpret_cast<const unsigned char*>(record) + record->size);
    }
}

uint64_t StackPointer(const CpuContext& context) {
    return context.iregs[31];
}
uint64_t InstructionPointer(const CpuContext& context) {
    return context.pc;
}

#endif

}  // namespace enqx
