// The crash handler in a crashing child process: the child ends quietly with 128 + the signal
// and leaves a minidump of the crash in its working folder, or nothing where it cannot write.
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "app/cpu_context.h"
#include "app/crash_dump.h"
#include "crash_child.h"
#include "minidump_reader.h"
#include "support/disk_fault.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::ChildEnd;
using test::FolderNames;
using test::MinidumpReader;
using test::ReadFile;
using test::RunCrashChild;
using test::SelfPath;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The GNU build id of this program, as the dynamic loader shows its notes.
std::string OwnBuildId() {
    // Stays empty when the program has no GNU build-id note.
    std::string id;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE)
                    continue;
                // dlpi_addr is the load bias; adding p_vaddr gives the note segment's address in
                // memory.
                const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                const char* end = p + ph.p_filesz;
                while (p + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
                    const char* name = p + sizeof *note;
                    // The name and descriptor are each padded to 4 bytes. A name size of 5 rounds
                    // to (5+3)&~3 = 8.
                    const char* desc = name + ((note->n_namesz + 3) & ~3u);
                    // A name size of 4 covers the three letters and their terminator, so the
                    // 4-byte memcmp also checks the terminating zero.
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                        std::memcmp(name, "GNU", 4) == 0) {
                        static_cast<std::string*>(out)->assign(desc, note->n_descsz);
                        return 1;
                    }
                    p = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            // Returning nonzero stops dl_iterate_phdr after the first object, whether or not a
            // note was found.
            return 1;  // the first entry is the program itself
        },
        &id);
    return id;
}

std::string CvRecordOf(const std::string& buildId) {
    // The expected CodeView record is that 4-byte signature followed by the raw build-id bytes.
    return std::string("LEpB", 4) + buildId;  // "BpEL" as a little-endian number
}

const CpuContext* ContextIn(const std::string& bytes) {
    // The bytes are reinterpreted only when their size is exactly a CpuContext. Any other size
    // gives null, which the test then asserts against.
    return bytes.size() == sizeof(CpuContext) ? reinterpret_cast<const CpuContext*>(bytes.data())
                                              : nullptr;
}

struct CrashCase {
    const char* kind;
    int signal;
    bool faultInProgram;    // the faulting instruction lies in this program's code
    bool stackHoldsMarker;  // the crashing frame holds kStackMarker
    // On Linux the main thread's id equals the process id, which is how this flag is checked.
    bool mainThread;
};

void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.kind;
}

class CrashKinds : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashKinds, EndQuietlyWithADumpOfTheCrashingThread) {
    const CrashCase& c = GetParam();
    TempDir folder;
    const ChildEnd end = RunCrashChild(c.kind, folder.path());

    // The handler exits with 128 plus the signal rather than dying by it, so SIGSEGV (11) gives
    // 139 and killSignal stays 0.
    EXPECT_EQ(end.exitStatus, 128 + c.signal);
    EXPECT_EQ(end.killSignal, 0);
    EXPECT_EQ(end.errorOutput, "");
    // Exactly one entry may remain in the folder: the dump, with no temporary file beside it.
    ASSERT_THAT(FolderNames(folder.path()), ElementsAre(kCrashDumpFileName));
    const std::string bytes = ReadFile(folder / kCrashDumpFileName);
    ASSERT_THAT(bytes, StartsWith("MDMP"));
    const MinidumpReader dump(bytes);
    ASSERT_EQ(dump.Problem(), "");

    const auto exception = dump.Exception();
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->exceptionRecord.exceptionCode, static_cast<uint32_t>(c.signal));
    const auto threads = dump.Threads();
    // Only the crashing thread is dumped, even in the second-thread case where two threads exist.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].threadId, exception->threadId);
    // The thread list and the exception stream point at the same context bytes, so the context is
    // written once.
    EXPECT_EQ(threads[0].threadContext.rva, exception->threadContext.rva);
    if (c.mainThread)
        EXPECT_EQ(exception->threadId, static_cast<uint32_t>(end.pid));
    else
        EXPECT_NE(exception->threadId, static_cast<uint32_t>(end.pid));
    const auto misc = dump.Misc();
    ASSERT_TRUE(misc);
    EXPECT_EQ(misc->processId, static_cast<uint32_t>(end.pid));

    const std::string contextBytes = dump.At(exception->threadContext);
    const CpuContext* context = ContextIn(contextBytes);
    ASSERT_NE(context, nullptr);
    const std::string stack = dump.At(threads[0].stack.memory);
    ASSERT_FALSE(stack.empty());
    const uint64_t stackStart = threads[0].stack.startOfMemoryRange;
    // An overflowed stack pointer lies below the stack it ran off; otherwise it is inside.
    EXPECT_LT(StackPointer(*context), stackStart + stack.size());
    if (c.stackHoldsMarker) {
        // The lower bound holds only when the crash happens inside a normal frame; an overflowed
        // stack pointer lies below stackStart.
        EXPECT_LE(stackStart, StackPointer(*context));
        EXPECT_THAT(stack, HasSubstr(test::kStackMarker));
    }
    const auto ranges = dump.MemoryRanges();
    ASSERT_FALSE(ranges.empty());
    // The crashing stack is the first memory range and shares the thread's bytes (same rva), not a
    // second copy.
    EXPECT_EQ(ranges[0].startOfMemoryRange, stackStart);
    EXPECT_EQ(ranges[0].memory.rva, threads[0].stack.memory.rva);

    // The program is listed under its path with its build id, and holds the faulting code.
    const std::string self = SelfPath();
    bool programListed = false;
    for (const test::DumpModule& module : dump.Modules()) {
        // Every module must be listed under an absolute path.
        EXPECT_THAT(module.name, StartsWith("/"));
        if (module.name != self)
            continue;
        programListed = true;
        EXPECT_EQ(module.cvRecord, CvRecordOf(OwnBuildId()));
        const uint64_t pc = InstructionPointer(*context);
        // An abort stops inside library code, so the pc lies in the program only for the cases
        // that set faultInProgram.
        if (c.faultInProgram) {
            EXPECT_LE(module.base, pc);
            EXPECT_LT(pc, module.base + module.size);
        }
    }
    EXPECT_TRUE(programListed) << self;

    const auto system = dump.System();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->processorArchitecture, kDumpArchitecture);
    EXPECT_EQ(system->platformId, minidump::kPlatformLinux);
    // The CSD version string carries the kernel description, which begins with "Linux ".
    EXPECT_THAT(dump.String(system->csdVersionRva).value_or(""), StartsWith("Linux "));
    EXPECT_THAT(dump.Stream(minidump::kLinuxMapsStream).value_or(""), HasSubstr(self));
    EXPECT_THAT(dump.Stream(minidump::kLinuxProcStatusStream).value_or(""),
                HasSubstr("Pid:\t" + std::to_string(end.pid) + "\n"));
    // The command-line stream must begin with the program's own path, the only argument the child
    // is given.
    EXPECT_THAT(dump.Stream(minidump::kLinuxCmdLineStream).value_or(""), StartsWith(self));
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashKinds,
    ::testing::Values(CrashCase{test::kNullWrite, SIGSEGV, true, true, true},
                      CrashCase{test::kStackOverflow, SIGSEGV, true, false, true},
                      CrashCase{test::kAbort, SIGABRT, false, false, true},
                      CrashCase{test::kThreadNullWrite, SIGSEGV, true, true, false}),
    [](const auto& test) {
        std::string name = test.param.kind;
        std::erase(name, '-');
        return name;
    });

// Every signal of a crash reaches the handler, however it was raised.
class CrashSignals : public ::testing::TestWithParam<int> {};

TEST_P(CrashSignals, EachLeavesADumpNamingIt) {
    TempDir folder;
    // "raise:N" makes the child install the handler and then call std::raise(N), so no real fault
    // is needed.
    const ChildEnd end = RunCrashChild("raise:" + std::to_string(GetParam()), folder.path());
    EXPECT_EQ(end.exitStatus, 128 + GetParam());
    EXPECT_EQ(end.errorOutput, "");
    const MinidumpReader dump(ReadFile(folder / kCrashDumpFileName));
    ASSERT_EQ(dump.Problem(), "");
    ASSERT_TRUE(dump.Exception());
    EXPECT_EQ(dump.Exception()->exceptionRecord.exceptionCode, static_cast<uint32_t>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignals,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
                                           SIGSYS),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

TEST(CrashDump, ALaterCrashReplacesTheEarlierDump) {
    TempDir folder;
    const std::string path = folder / kCrashDumpFileName;
    // 8 MiB of 0xff is larger than any dump. A smaller file afterwards shows the old content was
    // replaced, not partly overwritten.
    const std::string junk(8 << 20, '\xff');
    test::WriteFile(path, junk);

    EXPECT_EQ(RunCrashChild(test::kNullWrite, folder.path()).exitStatus, 128 + SIGSEGV);
    const std::string first = ReadFile(path);
    EXPECT_LT(first.size(), junk.size());
    ASSERT_EQ(MinidumpReader(first).Problem(), "");
    EXPECT_EQ(MinidumpReader(first).Exception()->exceptionRecord.exceptionCode, SIGSEGV);

    // A second crash, of a different kind, must replace the first dump in turn.
    EXPECT_EQ(RunCrashChild(test::kAbort, folder.path()).exitStatus, 128 + SIGABRT);
    const MinidumpReader second(ReadFile(path));
    ASSERT_EQ(second.Problem(), "");
    EXPECT_EQ(second.Exception()->exceptionRecord.exceptionCode, SIGABRT);
    EXPECT_THAT(FolderNames(folder.path()), ElementsAre(kCrashDumpFileName));
}

TEST(CrashDump, AWorkingFolderThatIsGoneGetsNothingAndTheProcessStillEndsQuietly) {
    TempDir base;
    const std::string folder = base / "gone";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The child moves into the folder and then deletes it, so no dump can be created in its
    // working folder.
    const ChildEnd end = RunCrashChild(test::kNullWrite, folder, /*removeFolder=*/true);
    EXPECT_EQ(end.exitStatus, 128 + SIGSEGV);
    EXPECT_EQ(end.errorOutput, "");
    // Nothing reappears under the base folder: neither the deleted folder nor a dump.
    EXPECT_THAT(FolderNames(base.path()), IsEmpty());
}

// A disk that refuses the dump, at once or part way: no dump is left in place of the earlier
// one, and no partial file either.
class CrashDumpOnAFailingDisk : public ::testing::TestWithParam<test::DiskFault> {};

TEST_P(CrashDumpOnAFailingDisk, KeepsTheEarlierDumpAndEndsQuietly) {
    test::FaultyFolder folder(GetParam(), 2048);  // less room than a dump takes
    if (!folder.ready())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::string earlier = "the earlier dump";
    // The earlier dump is written before the fault is armed, so this write succeeds.
    test::WriteFile(folder / kCrashDumpFileName, earlier);

    // The fault is armed only while the child runs, and disarmed before the results are read.
    folder.Arm();
    const ChildEnd end = RunCrashChild(test::kNullWrite, folder.path());
    folder.Disarm();

    EXPECT_EQ(end.exitStatus, 128 + SIGSEGV);
    EXPECT_EQ(end.errorOutput, "");
    EXPECT_THAT(FolderNames(folder.path()), ElementsAre(kCrashDumpFileName));
    // The earlier dump must survive byte for byte.
    EXPECT_EQ(ReadFile(folder / kCrashDumpFileName), earlier);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashDumpOnAFailingDisk, ::testing::ValuesIn(test::kAllDiskFaults),
                         test::DiskFaultName);

}  // namespace
}  // namespace enqx
