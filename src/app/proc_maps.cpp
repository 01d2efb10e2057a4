/*
 * Parses the text of a /proc maps listing into ProcMaps' fixed array, one Mapping per line, and
 * answers lookups on it. Each line is read left to right by small helpers that advance a shared
 * position and fail on anything unexpected, so a malformed line is skipped whole. The lookups
 * (readability, nearest mapping, module grouping) walk the array linearly and rely on the lines
 * being in ascending address order.
 */
#include "app/proc_maps.h"

namespace enqx {

namespace {

// Reads a hexadecimal number at `pos`, moving past it; false when there is no digit.
bool Hex(std::string_view line, size_t& pos, uint64_t& value) {
    size_t begin = pos;
    value = 0;
    while (pos < line.size()) {
        char c = line[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Refuses a digit that would shift set bits out of the top: once any of the top four bits
        // is set, another shift would lose them.
        if (value >> 60)
            return false;
        value = value << 4 | static_cast<uint64_t>(digit);
        ++pos;
    }
    return pos > begin;
}

bool Decimal(std::string_view line, size_t& pos, uint64_t& value) {
    size_t begin = pos;
    value = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        // (UINT64_MAX - 9) / 10 is the largest value that can take any further digit without
        // overflowing.
        if (value > (UINT64_MAX - 9) / 10)
            return false;
        value = value * 10 + static_cast<uint64_t>(line[pos] - '0');
        ++pos;
    }
    return pos > begin;
}

bool Expect(std::string_view line, size_t& pos, char c) {
    if (pos >= line.size() || line[pos] != c)
        return false;
    ++pos;
    return true;
}

void SkipSpaces(std::string_view line, size_t& pos) {
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
}

// "start-end perms offset major:minor inode   name"
bool ParseLine(std::string_view line, Mapping& m) {
    size_t pos = 0;
    uint64_t major = 0, minor = 0;
    if (!Hex(line, pos, m.start) || !Expect(line, pos, '-') || !Hex(line, pos, m.end) ||
        !Expect(line, pos, ' ') || m.end < m.start)
        return false;
    // The permissions field is four characters, such as "r-xp"; only read and execute are kept.
    if (line.size() < pos + 4)
        return false;
    m.readable = line[pos] == 'r';
    m.executable = line[pos + 2] == 'x';
    pos += 4;
    if (!Expect(line, pos, ' ') || !Hex(line, pos, m.offset) || !Expect(line, pos, ' ') ||
        !Hex(line, pos, major) || !Expect(line, pos, ':') || !Hex(line, pos, minor) ||
        !Expect(line, pos, ' ') || !Decimal(line, pos, m.inode))
        return false;
    m.deviceMajor = static_cast<uint32_t>(major);
    m.deviceMinor = static_cast<uint32_t>(minor);
    SkipSpaces(line, pos);
    // The rest of the line after the padding, pointing into the parsed text. It is empty for
    // anonymous mappings.
    m.name = line.substr(pos);
    return true;
}

}  // namespace

void ProcMaps::Parse(std::string_view text) {
    count_ = 0;
    size_t pos = 0;
    while (count_ < kCapacity) {
        size_t end = text.find('\n', pos);
        // A last line without a newline is never parsed.
        if (end == std::string_view::npos)
            break;
        Mapping m;
        if (ParseLine(text.substr(pos, end - pos), m))
            mappings_[count_++] = m;
        pos = end + 1;
    }
}

bool ProcMaps::Readable(uint64_t address, uint64_t length) const {
    if (length == 0)
        return true;
    // A range that wraps past the top of the address space is never readable.
    if (address + length < address)
        return false;
    uint64_t need = address;
    const uint64_t end = address + length;
    // The map is in address order: walk the readable mappings that cover `need` onwards.
    for (size_t i = 0; i < count_ && need < end; ++i) {
        const Mapping& m = mappings_[i];
        if (m.end <= need)
            continue;
        // The first mapping past need must start at or before it and be readable, otherwise there
        // is a gap. For example, need 0x1000 with 0x0–0x2000 and 0x2000–0x3000 both readable
        // covers length 0x1800.
        if (m.start > need || !m.readable)
            return false;
        need = m.end;
    }
    return need >= end;
}

const Mapping* ProcMaps::NearestAtOrAbove(uint64_t address, uint64_t below) const {
    for (size_t i = 0; i < count_; ++i) {
        const Mapping& m = mappings_[i];
        if (m.end <= address)
            continue;
        // Unreadable mappings are passed over, so an address inside one is matched to the next
        // readable mapping if that starts within `below`.
        if (!m.readable)
            continue;
        if (m.start <= address || m.start - address <= below)
            return &m;
        // Only the first readable mapping past the address is considered; if it starts too far
        // above, there is no match.
        return nullptr;
    }
    return nullptr;
}

size_t ProcMaps::Modules(MappedModule* out, size_t capacity) const {
    size_t stored = 0;
    size_t i = 0;
    while (i < count_ && stored < capacity) {
        const Mapping& first = mappings_[i];
        size_t last = i;
        bool executable = first.executable;
        // Consecutive mappings of one file form a group. Its size runs from the first mapping's
        // start to the last one's end, including any space between them.
        while (last + 1 < count_ && first.SameFile(mappings_[last + 1])) {
            ++last;
            executable = executable || mappings_[last].executable;
        }
        const uint64_t size = mappings_[last].end - first.start;
        // A group is kept only when it begins at file offset 0 and at least one of its parts is
        // executable.
        if (first.FileBacked() && first.offset == 0 && executable && size <= UINT32_MAX)
            out[stored++] = MappedModule{i, last, first.start, size, first.name};
        i = last + 1;
    }
    return stored;
}

}  // namespace enqx
