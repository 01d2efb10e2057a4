/*
 * Reads minidump streams from a byte string held in memory, checking every location against that
 * string's size. Each accessor starts from the header at offset 0 and walks the stream directory
 * through Stream. List and the single-record readers then copy records out with memcpy, requiring
 * exact sizes. Problem chains these readers to report the first location that lies outside the
 * file.
 */
#include "minidump_reader.h"

#include <cstring>

namespace enqx::test {

using namespace minidump;

MinidumpReader::MinidumpReader(std::string bytes) : bytes_(std::move(bytes)) {}

template <typename T>
std::optional<T> MinidumpReader::Read(uint64_t offset) const {
    // Read needs a whole T inside the bytes. memcpy copies it out, so byte-string data never has
    // to be aligned for T.
    if (!Inside(offset, sizeof(T)))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
}

std::string MinidumpReader::At(LocationDescriptor location) const {
    // A location of size zero yields an empty string, the same as one lying outside the file.
    if (!Inside(location.rva, location.dataSize))
        return "";
    return bytes_.substr(location.rva, location.dataSize);
}

uint32_t MinidumpReader::StreamCount() const {
    auto header = Read<Header>(0);
    return header ? header->numberOfStreams : 0;
}

std::optional<std::string> MinidumpReader::Stream(uint32_t type) const {
    auto header = Read<Header>(0);
    if (!header)
        return std::nullopt;
    for (uint32_t i = 0; i < header->numberOfStreams; ++i) {
        // Entry i is read at streamDirectoryRva plus i directory sizes. Widening to 64 bits keeps
        // that product from wrapping.
        auto entry = Read<Directory>(header->streamDirectoryRva + uint64_t{i} * sizeof(Directory));
        if (!entry)
            return std::nullopt;
        // When several entries share a type, the first one wins.
        if (entry->streamType == type) {
            if (!Inside(entry->location.rva, entry->location.dataSize))
                return std::nullopt;
            return bytes_.substr(entry->location.rva, entry->location.dataSize);
        }
    }
    return std::nullopt;
}

// A list stream: a 32-bit count and exactly that many records.
template <typename T>
std::vector<T> MinidumpReader::List(uint32_t type) const {
    auto stream = Stream(type);
    std::vector<T> items;
    uint32_t count = 0;
    if (!stream || stream->size() < sizeof count)
        return items;
    std::memcpy(&count, stream->data(), sizeof count);
    // The stream must be exactly the 4-byte count plus count records. A count of 2 needs 4 +
    // 2*sizeof(T) bytes; a padded or truncated stream yields no items.
    if (stream->size() != sizeof count + uint64_t{count} * sizeof(T))
        return items;
    items.resize(count);
    std::memcpy(items.data(), stream->data() + sizeof count, count * sizeof(T));
    return items;
}

std::vector<Thread> MinidumpReader::Threads() const {
    return List<Thread>(kThreadListStream);
}

std::vector<MemoryDescriptor> MinidumpReader::MemoryRanges() const {
    return List<MemoryDescriptor>(kMemoryListStream);
}

std::optional<ExceptionStream> MinidumpReader::Exception() const {
    auto stream = Stream(kExceptionStream);
    // Fixed-size streams must match their record size exactly; a longer or shorter stream gives
    // nullopt.
    if (!stream || stream->size() != sizeof(ExceptionStream))
        return std::nullopt;
    ExceptionStream value;
    std::memcpy(&value, stream->data(), sizeof value);
    return value;
}

std::optional<SystemInfo> MinidumpReader::System() const {
    auto stream = Stream(kSystemInfoStream);
    if (!stream || stream->size() != sizeof(SystemInfo))
        return std::nullopt;
    SystemInfo value;
    std::memcpy(&value, stream->data(), sizeof value);
    return value;
}

std::optional<MiscInfo> MinidumpReader::Misc() const {
    auto stream = Stream(kMiscInfoStream);
    if (!stream || stream->size() != sizeof(MiscInfo))
        return std::nullopt;
    MiscInfo value;
    std::memcpy(&value, stream->data(), sizeof value);
    return value;
}

std::optional<std::string> MinidumpReader::String(uint32_t rva) const {
    auto length = Read<uint32_t>(rva);
    // A minidump string is a 32-bit byte length, that many bytes of UTF-16, then a zero 16-bit
    // terminator. A length of 10 holds 5 units and needs 16 bytes from the rva; an odd length is
    // rejected.
    if (!length || *length % 2 != 0 || !Inside(uint64_t{rva} + 4, uint64_t{*length} + 2))
        return std::nullopt;
    std::string text;
    for (uint32_t i = 0; i < *length; i += 2) {
        char16_t unit;
        std::memcpy(&unit, bytes_.data() + rva + 4 + i, 2);
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    char16_t terminator;
    std::memcpy(&terminator, bytes_.data() + rva + 4 + *length, 2);
    if (terminator != 0)
        return std::nullopt;
    return text;
}

std::vector<DumpModule> MinidumpReader::Modules() const {
    std::vector<DumpModule> modules;
    for (const Module& m : List<Module>(kModuleListStream)) {
        DumpModule module;
        module.base = m.baseOfImage;
        module.size = m.sizeOfImage;
        // A module whose name cannot be read gets an empty name instead of dropping the module.
        module.name = String(m.moduleNameRva).value_or("");
        module.cvRecord = At(m.cvRecord);
        modules.push_back(module);
    }
    return modules;
}

std::string MinidumpReader::Problem() const {
    auto header = Read<Header>(0);
    if (!header)
        return "shorter than a header";
    // Only the low 16 bits of the version are compared; the high bits are ignored.
    if (header->signature != kSignature || (header->version & 0xffff) != kVersion)
        return "not a minidump header";
    if (!Inside(header->streamDirectoryRva, uint64_t{header->numberOfStreams} * sizeof(Directory)))
        return "directory outside the file";
    for (uint32_t i = 0; i < header->numberOfStreams; ++i) {
        // The whole directory was checked against the file size just above, so each Read here
        // finds its bytes.
        auto entry = *Read<Directory>(header->streamDirectoryRva + uint64_t{i} * sizeof(Directory));
        if (!Inside(entry.location.rva, entry.location.dataSize))
            return "stream " + std::to_string(entry.streamType) + " outside the file";
    }
    // A location fits only with a nonzero size. Empty stacks and CodeView records are let through
    // by their own size checks before fits is called.
    auto fits = [&](LocationDescriptor l) { return l.dataSize > 0 && Inside(l.rva, l.dataSize); };
    for (const Thread& t : Threads()) {
        if (!fits(t.threadContext))
            return "thread context outside the file";
        if (t.stack.memory.dataSize > 0 && !fits(t.stack.memory))
            return "thread stack outside the file";
    }
    for (const MemoryDescriptor& m : MemoryRanges())
        if (!fits(m.memory))
            return "memory range outside the file";
    if (auto exception = Exception(); exception && !fits(exception->threadContext))
        return "exception context outside the file";
    for (const Module& m : List<Module>(kModuleListStream)) {
        if (!String(m.moduleNameRva))
            return "module name outside the file";
        if (m.cvRecord.dataSize > 0 && !fits(m.cvRecord))
            return "code-view record outside the file";
    }
    return "";
}

}  // namespace enqx::test
