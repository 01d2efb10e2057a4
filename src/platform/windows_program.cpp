/*
 * Recognises a Windows executable from its first bytes. ReadWindowsProgramInfo reads a bounded
 * window of the file, and ParseWindowsProgramHeader walks the DOS header, PE signature, COFF
 * header and optional header, giving nothing for anything out of range.
 */
#include "platform/windows_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"

namespace enqx {

namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kSignatureSize = 4;
constexpr size_t kCoffHeaderSize = 20;
// The optional header's fields up to Subsystem, which sits at the same offset in PE32 and PE32+.
constexpr size_t kSubsystemOffset = 68;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kDll = 0x2000;

// Little-endian: the bytes 34 12 give 0x1234. The caller must have checked that both bytes lie
// within the span.
uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(Le16(bytes, at)) | static_cast<uint32_t>(Le16(bytes, at + 2))
                                                        << 16;
}

}  // namespace

std::optional<WindowsProgramInfo> ParseWindowsProgramHeader(std::span<const uint8_t> head) {
    if (head.size() < kDosHeaderSize || head[0] != 'M' || head[1] != 'Z')
        return std::nullopt;
    // Kept in 64 bits so that an e_lfanew near 2^32 cannot wrap the sums below.
    const uint64_t pe = Le32(head, kLfanewOffset);
    const uint64_t optional = pe + kSignatureSize + kCoffHeaderSize;
    // The optional header must at least reach its Subsystem field.
    if (optional + kSubsystemOffset + 2 > head.size())
        return std::nullopt;
    // The size check already covers these bytes and the COFF fields, since they lie before the
    // optional header. For example, e_lfanew 0x80 puts that header at 152 and requires 222 bytes.
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0)
        return std::nullopt;
    const size_t coff = static_cast<size_t>(pe) + kSignatureSize;
    const uint16_t optionalSize = Le16(head, coff + 16);
    const uint16_t characteristics = Le16(head, coff + 18);
    // The header's declared size must also reach Subsystem.
    if (optionalSize < kSubsystemOffset + 2 || !(characteristics & kExecutableImage) ||
        (characteristics & kDll))
        return std::nullopt;
    const uint16_t magic = Le16(head, static_cast<size_t>(optional));
    if (magic != kPe32Magic && magic != kPe32PlusMagic)
        return std::nullopt;
    WindowsProgramInfo info;
    info.machine = Le16(head, coff);
    info.pe32Plus = magic == kPe32PlusMagic;
    info.subsystem = Le16(head, static_cast<size_t>(optional) + kSubsystemOffset);
    return info;
}

std::optional<WindowsProgramInfo> ReadWindowsProgramInfo(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::vector<uint8_t> head(kWindowsHeaderWindow);
    size_t got = 0;
    while (got < head.size()) {
        // Short reads are continued and EINTR is retried. End of file or an error stops the loop,
        // and the parse sees only the bytes read.
        const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return ParseWindowsProgramHeader(std::span<const uint8_t>(head.data(), got));
}

}  // namespace enqx
