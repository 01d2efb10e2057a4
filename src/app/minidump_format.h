// The records of the minidump file format (the "MDMP" layout that Windows debuggers, Breakpad and
// lldb read), with Breakpad's Linux stream types and platform id. Every record is little-endian
// and packed to 4 bytes, exactly as it lies in the file; offsets in the file ("RVA") are 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace enqx::minidump {

inline constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr uint32_t kVersion = 0xa793;

// Stream types.
inline constexpr uint32_t kThreadListStream = 3;
inline constexpr uint32_t kModuleListStream = 4;
inline constexpr uint32_t kMemoryListStream = 5;
inline constexpr uint32_t kExceptionStream = 6;
inline constexpr uint32_t kSystemInfoStream = 7;
inline constexpr uint32_t kMiscInfoStream = 15;
inline constexpr uint32_t kLinuxProcStatusStream = 0x47670004;  // /proc/self/status
inline constexpr uint32_t kLinuxCmdLineStream = 0x47670006;     // /proc/self/cmdline
inline constexpr uint32_t kLinuxAuxvStream = 0x47670008;        // /proc/self/auxv
inline constexpr uint32_t kLinuxMapsStream = 0x47670009;        // /proc/self/maps

// System information.
inline constexpr uint16_t kArchitectureAmd64 = 9;
inline constexpr uint16_t kArchitectureArm64Breakpad = 0x8003;
inline constexpr uint32_t kPlatformLinux = 0x8201;

// Code-view record signature of an ELF module: "BpEL" followed by the GNU build id.
inline constexpr uint32_t kCvSignatureElf = 0x4270454c;

inline constexpr uint32_t kMiscInfoProcessId = 0x00000001;

#pragma pack(push, 4)

struct LocationDescriptor {
    uint32_t dataSize;
    uint32_t rva;
};

struct MemoryDescriptor {
    uint64_t startOfMemoryRange;
    LocationDescriptor memory;
};

struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t numberOfStreams;
    uint32_t streamDirectoryRva;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint64_t flags;
};

struct Directory {
    uint32_t streamType;
    LocationDescriptor location;
};

struct SystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;  // a String: the kernel's name, release, version and machine
    uint16_t suiteMask;
    uint16_t reserved2;
    union {
        struct {
            uint32_t vendorId[3];
            uint32_t versionInformation;
            uint32_t featureInformation;
            uint32_t amdExtendedCpuFeatures;
        } x86;
        uint64_t processorFeatures[2];
    } cpu;
};

struct Thread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};

struct Exception {
    uint32_t exceptionCode;   // the signal number
    uint32_t exceptionFlags;  // the signal's si_code
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;  // the fault address (si_addr)
    uint32_t numberParameters;
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
};

struct ExceptionStream {
    uint32_t threadId;
    uint32_t alignment;
    Exception exceptionRecord;
    LocationDescriptor threadContext;
};

struct FixedFileInfo {
    uint32_t signature;
    uint32_t strucVersion;
    uint32_t fileVersionHi;
    uint32_t fileVersionLo;
    uint32_t productVersionHi;
    uint32_t productVersionLo;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOs;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateHi;
    uint32_t fileDateLo;
};

struct Module {
    uint64_t baseOfImage;  // where the ELF header (file offset 0) is mapped
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;  // a String
    FixedFileInfo versionInfo;
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};

struct MiscInfo {
    uint32_t sizeOfInfo;
    uint32_t flags1;
    uint32_t processId;
    uint32_t processCreateTime;
    uint32_t processUserTime;
    uint32_t processKernelTime;
};

// The thread context of x86-64 (Windows' CONTEXT for AMD64).
inline constexpr uint32_t kContextAmd64 = 0x00100000;
inline constexpr uint32_t kContextAmd64Control = kContextAmd64 | 0x1;
inline constexpr uint32_t kContextAmd64Integer = kContextAmd64 | 0x2;
inline constexpr uint32_t kContextAmd64Segments = kContextAmd64 | 0x4;
inline constexpr uint32_t kContextAmd64FloatingPoint = kContextAmd64 | 0x8;

struct ContextAmd64 {
    uint64_t pHome[6];
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
    uint32_t eFlags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t fltSave[512];  // the FXSAVE image
    uint8_t vectorRegister[26 * 16];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip;
    uint64_t lastBranchFromRip;
    uint64_t lastExceptionToRip;
    uint64_t lastExceptionFromRip;
};

// The thread context of AArch64 in Breakpad's layout for architecture 0x8003.
inline constexpr uint64_t kContextArm64 = 0x80000000;
inline constexpr uint64_t kContextArm64Integer = kContextArm64 | 0x2;
inline constexpr uint64_t kContextArm64FloatingPoint = kContextArm64 | 0x4;

struct ContextArm64 {
    uint64_t contextFlags;
    uint64_t iregs[32];  // x0..x28, fp (x29), lr (x30), sp
    uint64_t pc;
    uint32_t cpsr;
    uint32_t fpsr;
    uint32_t fpcr;
    uint8_t vregs[32 * 16];
};

#pragma pack(pop)

static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Exception) == 152);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(MiscInfo) == 24);
static_assert(sizeof(ContextAmd64) == 1232);
static_assert(offsetof(ContextAmd64, rip) == 248);
static_assert(sizeof(ContextArm64) == 796);

}  // namespace enqx::minidump
