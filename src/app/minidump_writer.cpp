/*
 * Writes the minidump in one pass from a crash handler. WriteMinidump first reserves the header
 * and a full-size stream directory, then parses /proc/self/maps into static storage. Each Write
 * helper then appends its records and registers a stream with StreamDirectory, which fills
 * storage.directory. DumpFile hands out 8-byte-aligned offsets and writes with positional writes,
 * so the directory and header are filled in last, into their reserved slots. Helpers reuse shared
 * members of the one static Storage (the name record, scratch, cv), so each record is written out
 * before the next call refills that member.
 */
#include "app/minidump_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/cpu_context.h"
#include "app/crash_syscalls.h"
#include "app/elf_build_id.h"
#include "app/minidump_format.h"
#include "app/proc_maps.h"

namespace enqx {

namespace {

using minidump::LocationDescriptor;

// Room for the map's text: Parse drops a last line cut off at this limit, while the maps stream
// copies the text as it was read.
constexpr size_t kMapsTextBytes = size_t{1} << 20;
constexpr size_t kScratchBytes = size_t{64} << 10;
constexpr size_t kMaxModules = 1024;
// The directory is reserved for all twelve entries. WriteMinidump adds at most ten streams, and
// entries never written stay as zero bytes in the file.
constexpr size_t kMaxStreams = 12;
// AppendString stops once fewer than two units of room remain, so a name holds at most this many
// units plus its terminator.
constexpr size_t kMaxNameUnits = 4096;
// The crashing thread's stack: from just below the stack pointer (the x86-64 red zone) upwards.
constexpr uint64_t kRedZone = 128;
// With a readable map, the stack copy is cut to 256 KiB above its low end.
constexpr uint64_t kStackBytes = uint64_t{256} << 10;
// A stack pointer that has overflowed its stack lies in the guard gap below it.
constexpr uint64_t kStackGap = uint64_t{1} << 20;
// The stack copied when the map cannot be read: as far as it is readable.
constexpr uint64_t kBlindStackBytes = uint64_t{32} << 10;
// Code around the faulting instruction, for disassembly.
constexpr uint64_t kCodeBytes = 256;
// AppendMemory steps past an unreadable stretch to the next multiple of this size.
constexpr uint64_t kPageSize = 4096;

// Laid out as a minidump string (byte length, then the units) so it can be appended in one piece.
// The extra unit holds the terminator.
struct NameRecord {
    uint32_t length;  // in bytes, without the terminator
    char16_t units[kMaxNameUnits + 1];
};

// Appended at the signature plus only the id's actual length, not the whole array.
struct CvRecord {
    uint32_t signature;
    uint8_t buildId[kMaxBuildIdBytes];
};

// Kept static so the handler allocates nothing and uses little stack; the map alone holds
// ProcMaps::kCapacity entries.
struct Storage {
    char mapsText[kMapsTextBytes];
    ProcMaps maps;
    MappedModule modules[kMaxModules];
    char scratch[kScratchBytes];
    NameRecord name;
    CvRecord cv;
    CpuContext context;
    minidump::Directory directory[kMaxStreams];
};

// constinit makes this a constant, zero initialisation, so no constructor has to run before a
// crash.
constinit Storage storage{};

// The dump file, filled at explicit offsets: space is reserved at the end (each piece starting on
// 8 bytes) and written in place, so a record can be written after what it points to.
class DumpFile {
  public:
    explicit DumpFile(int fd) : fd_(fd) {}

    bool ok() const { return ok_; }

    uint32_t Reserve(uint64_t size) {
        // Rounds the current end up to a multiple of 8. With end_ 13 and size 10, the piece starts
        // at 16 and end_ becomes 26.
        const uint64_t at = (end_ + 7) & ~uint64_t{7};
        // A piece ending past 4 GiB cannot be reached by a 32-bit RVA. The file is marked failed
        // and 0 is returned; from then on WriteAt does nothing.
        if (at + size > UINT32_MAX) {
            ok_ = false;
            return 0;
        }
        end_ = at + size;
        return static_cast<uint32_t>(at);
    }

    void WriteAt(uint32_t rva, const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (ok_ && done < size) {
            // A short write continues with the rest and EINTR retries. Zero or any other error
            // marks the file failed.
            const long n = crash_sys::PWrite(fd_, bytes + done, size - done, rva + done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n != -EINTR)
                ok_ = false;
        }
    }

    LocationDescriptor Append(const void* data, size_t size) {
        const uint32_t rva = Reserve(size);
        WriteAt(rva, data, size);
        return {static_cast<uint32_t>(size), rva};
    }

    // Copies the process's memory at `address`; pages that cannot be read stay zero.
    LocationDescriptor AppendMemory(uint64_t address, uint64_t size) {
        const uint32_t rva = Reserve(size);
        uint64_t done = 0;
        while (ok_ && done < size) {
            // The process's own memory is the source buffer of the write, so an unreadable page
            // comes back as EFAULT instead of faulting the handler again.
            const long n = crash_sys::PWrite(fd_, reinterpret_cast<const void*>(address + done),
                                             size - done, rva + done);
            if (n > 0)
                done += static_cast<uint64_t>(n);
            else if (n == -EFAULT)
                done = std::min(size, ((address + done) / kPageSize + 1) * kPageSize - address);
            else if (n != -EINTR)
                ok_ = false;
        }
        // The descriptor is returned even when the file has failed; only Finish reports the
        // failure.
        return {static_cast<uint32_t>(size), rva};
    }

    // Gives the file its full length (a trailing stretch of unreadable memory is never written).
    bool Finish() {
        if (ok_ && crash_sys::Truncate(fd_, end_) != 0)
            ok_ = false;
        return ok_;
    }

  private:
    int fd_;
    uint64_t end_ = 0;
    bool ok_ = true;
};

class StreamDirectory {
  public:
    // Streams beyond kMaxStreams are dropped without notice. Entries go straight into
    // storage.directory, which WriteMinidump writes at the end.
    void Add(uint32_t type, LocationDescriptor location) {
        if (count_ < kMaxStreams)
            storage.directory[count_++] = {type, location};
    }
    uint32_t count() const { return count_; }

  private:
    uint32_t count_ = 0;
};

// Reads until end of file, an error or a full buffer, retrying EINTR. Returns the byte count, 0
// when the file cannot be opened; a longer file is cut at capacity.
size_t ReadProcFile(const char* path, char* buffer, size_t capacity) {
    const long fd = crash_sys::OpenAt(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    size_t used = 0;
    while (used < capacity) {
        const long n = crash_sys::Read(static_cast<int>(fd), buffer + used, capacity - used);
        if (n == -EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    crash_sys::Close(static_cast<int>(fd));
    return used;
}

// A minidump string: its length in bytes, then UTF-16 units and a zero unit. Bytes that are not
// UTF-8 become U+FFFD; the name is cut at kMaxNameUnits.
uint32_t AppendString(DumpFile& file, std::string_view utf8) {
    NameRecord& record = storage.name;
    size_t units = 0;
    size_t i = 0;
    // Keeps room for two units, since a code point above U+FFFF takes a surrogate pair; the
    // terminator has its own slot beyond kMaxNameUnits.
    while (i < utf8.size() && units + 2 <= kMaxNameUnits) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte. A stray continuation byte or a lead of
        // 0xF8 and above gives 4, which is treated as invalid.
        size_t extra = lead < 0x80           ? 0
                       : (lead >> 5) == 0x6  ? 1
                       : (lead >> 4) == 0xe  ? 2
                       : (lead >> 3) == 0x1e ? 3
                                             : 4;
        // Keeps the lead's payload bits: for the two-byte lead 0xC3, 0xC3 & (0x3f >> 1) is 0x03.
        uint32_t code = extra == 0 ? lead : lead & (0x3f >> extra);
        // The whole sequence must lie inside the string before its continuation bytes are read.
        bool valid = extra < 4 && i + extra < utf8.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xc0) == 0x80;
            code = code << 6 | (next & 0x3f);
        }
        // An invalid sequence replaces only its lead byte and resumes at the next byte, so each
        // bad byte yields one U+FFFD.
        if (!valid || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            record.units[units++] = u'\ufffd';
            ++i;
            continue;
        }
        // For U+1F600, the code minus 0x10000 is 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D
        // and the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            record.units[units++] = static_cast<char16_t>(0xd800 + (code >> 10));
            record.units[units++] = static_cast<char16_t>(0xdc00 + (code & 0x3ff));
        } else {
            record.units[units++] = static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    record.units[units] = 0;
    // The length leaves out the terminator, but the appended size includes it: 3 units give length
    // 6 and 4 + 8 bytes appended.
    record.length = static_cast<uint32_t>(units * sizeof(char16_t));
    return file.Append(&record, sizeof record.length + (units + 1) * sizeof(char16_t)).rva;
}

// Starts from the description's prepared record and overrides only the architecture, the platform
// and the kernel string's RVA.
void WriteSystemInfo(DumpFile& file, StreamDirectory& streams, const SystemDescription& system) {
    minidump::SystemInfo info = system.info;
    info.processorArchitecture = kDumpArchitecture;
    info.platformId = minidump::kPlatformLinux;
    info.csdVersionRva = AppendString(file, system.kernel);
    streams.Add(minidump::kSystemInfoStream, file.Append(&info, sizeof info));
}

// The stack of the crashing thread, as much of it as the map shows readable.
minidump::MemoryDescriptor WriteStack(DumpFile& file, uint64_t sp) {
    // Starts 128 bytes below sp, rounded down to 16: sp 0x7ffc1008 gives 0x7ffc0f80. Without a
    // parsed map, a fixed 32 KiB is copied from there.
    uint64_t low = sp > kRedZone ? (sp - kRedZone) & ~uint64_t{15} : 0;
    uint64_t high = low + kBlindStackBytes;
    if (storage.maps.size() > 0) {
        // With a map, sp must lie in a readable mapping or within 1 MiB below one, otherwise no
        // stack is written. The range is then clipped to that mapping.
        const Mapping* stack = storage.maps.NearestAtOrAbove(sp, kStackGap);
        if (stack == nullptr)
            return {};
        low = std::max(low, stack->start);
        high = std::min(stack->end, low + kStackBytes);
    }
    // An empty range gives a zero descriptor: the thread then has no stack and the memory list
    // leaves it out.
    if (high <= low)
        return {};
    return {low, file.AppendMemory(low, high - low)};
}

// The code around the faulting instruction, when it lies in a readable executable mapping and
// apart from the stack.
minidump::MemoryDescriptor WriteCode(DumpFile& file, uint64_t pc,
                                     const minidump::MemoryDescriptor& stack) {
    // The same lookup with no gap, so pc must lie inside a readable, executable mapping. With no
    // parsed map this finds nothing.
    const Mapping* code = storage.maps.NearestAtOrAbove(pc, 0);
    if (code == nullptr || !code->executable || code->start > pc)
        return {};
    // A 256-byte window around pc, clipped to the mapping. With pc 0x401010 in 0x401000–0x402000,
    // low is 0x401000 and high is 0x401100.
    const uint64_t low = std::max(code->start, pc >= kCodeBytes / 2 ? pc - kCodeBytes / 2 : 0);
    const uint64_t high = std::min(code->end, low + kCodeBytes);
    const uint64_t stackEnd = stack.startOfMemoryRange + stack.memory.dataSize;
    // Code that overlaps the copied stack is left out, so the memory list never holds overlapping
    // ranges. An empty stack has stackEnd 0 and overlaps nothing.
    if (high <= low || (low < stackEnd && stack.startOfMemoryRange < high))
        return {};
    return {low, file.AppendMemory(low, high - low)};
}

void WriteThreadAndException(DumpFile& file, StreamDirectory& streams, const CrashSnapshot& crash) {
    // The context is appended first: the stack and code ranges are derived from its stack and
    // instruction pointers.
    FillCpuContext(crash.ucontext, storage.context);
    const LocationDescriptor context = file.Append(&storage.context, sizeof storage.context);
    const minidump::MemoryDescriptor stack = WriteStack(file, StackPointer(storage.context));
    const minidump::MemoryDescriptor code =
        WriteCode(file, InstructionPointer(storage.context), stack);

    // A minidump list is a 32-bit count directly followed by its entries. packed keeps the Thread
    // right after the count with no padding.
    struct {
        uint32_t count;
        minidump::Thread thread;
    } __attribute__((packed)) threads{};
    threads.count = 1;
    threads.thread.threadId = crash.threadId;
    threads.thread.stack = stack;
    threads.thread.threadContext = context;
    streams.Add(minidump::kThreadListStream, file.Append(&threads, sizeof threads));

    struct {
        uint32_t count;
        minidump::MemoryDescriptor ranges[2];
    } __attribute__((packed)) memory{};
    // Only non-empty ranges are listed, and the list is appended at its used size, so it holds
    // zero, one or two ranges.
    for (const auto& range : {stack, code}) {
        if (range.memory.dataSize > 0)
            memory.ranges[memory.count++] = range;
    }
    streams.Add(minidump::kMemoryListStream,
                file.Append(&memory, sizeof memory.count +
                                         memory.count * sizeof(minidump::MemoryDescriptor)));

    minidump::ExceptionStream exception{};
    exception.threadId = crash.threadId;
    exception.exceptionRecord.exceptionCode = static_cast<uint32_t>(crash.signal);
    if (crash.info) {
        exception.exceptionRecord.exceptionFlags = static_cast<uint32_t>(crash.info->si_code);
        // si_addr holds the fault address only for faults the kernel raised.
        const bool fault = crash.signal == SIGSEGV || crash.signal == SIGBUS ||
                           crash.signal == SIGILL || crash.signal == SIGFPE ||
                           crash.signal == SIGTRAP;
        // A positive si_code means the kernel raised the signal. Codes from kill or sigqueue are
        // zero or negative, and the address then stays zero.
        if (fault && crash.info->si_code > 0)
            exception.exceptionRecord.exceptionAddress =
                reinterpret_cast<uint64_t>(crash.info->si_addr);
    }
    exception.threadContext = context;
    streams.Add(minidump::kExceptionStream, file.Append(&exception, sizeof exception));
}

void WriteModules(DumpFile& file, StreamDirectory& streams) {
    // The whole list is reserved before any name or build id is appended. Its entries are written
    // into it in place, while strings and code-view records land after it.
    const size_t count = storage.maps.Modules(storage.modules, kMaxModules);
    const uint64_t listSize = sizeof(uint32_t) + count * sizeof(minidump::Module);
    const uint32_t listRva = file.Reserve(listSize);
    const auto count32 = static_cast<uint32_t>(count);
    file.WriteAt(listRva, &count32, sizeof count32);
    // The loop ends once the file has failed, since further writes would do nothing.
    for (size_t i = 0; i < count && file.ok(); ++i) {
        const MappedModule& mapped = storage.modules[i];
        minidump::Module module{};
        module.baseOfImage = mapped.base;
        // Modules returns only files spanning at most UINT32_MAX bytes, so this cast keeps the
        // size.
        module.sizeOfImage = static_cast<uint32_t>(mapped.size);
        module.moduleNameRva = AppendString(file, mapped.name);
        // storage.cv is shared by all modules and is appended at once, before the next module
        // refills it. A module with no build id gets no code-view record.
        const size_t idLength = ReadElfBuildId(storage.maps, mapped.base, storage.cv.buildId);
        if (idLength > 0) {
            storage.cv.signature = minidump::kCvSignatureElf;
            module.cvRecord = file.Append(&storage.cv, sizeof storage.cv.signature + idLength);
        }
        file.WriteAt(static_cast<uint32_t>(listRva + sizeof count32 + i * sizeof module), &module,
                     sizeof module);
    }
    streams.Add(minidump::kModuleListStream, {static_cast<uint32_t>(listSize), listRva});
}

// A /proc file of this process copied as it is.
void WriteProcFile(DumpFile& file, StreamDirectory& streams, uint32_t type, const char* path) {
    // Uses the shared scratch buffer, which is appended before the next call overwrites it. Files
    // over 64 KiB are cut, and an empty or unopenable file adds no stream.
    const size_t size = ReadProcFile(path, storage.scratch, sizeof storage.scratch);
    if (size > 0)
        streams.Add(type, file.Append(storage.scratch, size));
}

}  // namespace

bool WriteMinidump(int fd, const CrashSnapshot& crash, const SystemDescription& system) {
    DumpFile file(fd);
    StreamDirectory streams;
    // Reserved first, so the header lies at RVA 0 and the directory at 32 whatever follows. Both
    // are written last, once all streams are known.
    const uint32_t headerRva = file.Reserve(sizeof(minidump::Header));
    const uint32_t directoryRva = file.Reserve(sizeof storage.directory);

    const size_t mapsSize =
        ReadProcFile("/proc/self/maps", storage.mapsText, sizeof storage.mapsText);
    // Parsed once for the stack, code and module writers. Mapping names point into mapsText, which
    // lives in the same static storage.
    storage.maps.Parse(std::string_view(storage.mapsText, mapsSize));

    WriteSystemInfo(file, streams, system);
    WriteThreadAndException(file, streams, crash);
    WriteModules(file, streams);
    // The text is copied as read, including an unfinished last line that Parse dropped.
    if (mapsSize > 0)
        streams.Add(minidump::kLinuxMapsStream, file.Append(storage.mapsText, mapsSize));
    WriteProcFile(file, streams, minidump::kLinuxProcStatusStream, "/proc/self/status");
    WriteProcFile(file, streams, minidump::kLinuxCmdLineStream, "/proc/self/cmdline");
    WriteProcFile(file, streams, minidump::kLinuxAuxvStream, "/proc/self/auxv");

    minidump::MiscInfo misc{};
    misc.sizeOfInfo = sizeof misc;
    misc.flags1 = minidump::kMiscInfoProcessId;
    misc.processId = crash.processId;
    streams.Add(minidump::kMiscInfoStream, file.Append(&misc, sizeof misc));

    // Only the entries actually added are written; numberOfStreams below matches this count.
    file.WriteAt(directoryRva, storage.directory, streams.count() * sizeof(minidump::Directory));
    minidump::Header header{};
    header.signature = minidump::kSignature;
    header.version = minidump::kVersion;
    header.numberOfStreams = streams.count();
    header.streamDirectoryRva = directoryRva;
    header.timeDateStamp = static_cast<uint32_t>(crash_sys::RealTimeSeconds());
    file.WriteAt(headerRva, &header, sizeof header);
    // Every step after a failure did nothing, so this one result covers all reservations and
    // writes.
    return file.Finish();
}

}  // namespace enqx
