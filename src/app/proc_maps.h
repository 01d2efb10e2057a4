// The memory map of a process as /proc/<pid>/maps lists it, parsed without allocating: the crash
// handler parses its own map into static storage. A mapping's name points into the parsed text,
// which must outlive the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace enqx {

struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;  // file offset of `start`
    uint64_t inode = 0;
    uint32_t deviceMajor = 0;
    uint32_t deviceMinor = 0;
    bool readable = false;
    bool executable = false;
    std::string_view name;  // the path, "[stack]" and the like, or empty

    // A file's contents (not an anonymous or special mapping).
    bool FileBacked() const { return inode != 0 && !name.empty() && name.front() == '/'; }
    bool SameFile(const Mapping& other) const {
        return FileBacked() && inode == other.inode && deviceMajor == other.deviceMajor &&
               deviceMinor == other.deviceMinor && name == other.name;
    }
};

// A mapped ELF file: the mappings [first, last] of one file, one after the other, the first at
// file offset 0 (so `base` is where the ELF header lies) and at least one of them executable.
struct MappedModule {
    size_t first = 0;
    size_t last = 0;
    uint64_t base = 0;
    uint64_t size = 0;
    std::string_view name;
};

class ProcMaps {
  public:
    static constexpr size_t kCapacity = 8192;

    // Parses whole lines of `text`; a line that does not parse is skipped, an unfinished last
    // line and lines beyond the capacity are dropped.
    void Parse(std::string_view text);

    size_t size() const { return count_; }
    const Mapping& operator[](size_t index) const { return mappings_[index]; }

    // True when every byte of [address, address + length) lies in readable mappings.
    bool Readable(uint64_t address, uint64_t length) const;

    // The readable mapping that holds `address`, or else the lowest readable one that starts
    // above it within `below` bytes (a stack pointer that has run past the end of its stack);
    // null when there is none.
    const Mapping* NearestAtOrAbove(uint64_t address, uint64_t below) const;

    // The modules in address order, at most `capacity` of them; returns how many were stored.
    size_t Modules(MappedModule* out, size_t capacity) const;

  private:
    Mapping mappings_[kCapacity];
    size_t count_ = 0;
};

}  // namespace enqx
