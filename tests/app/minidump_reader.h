// Reads a minidump file for the tests' checks, trusting nothing in it: every location is checked
// against the file's size before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/minidump_format.h"

namespace enqx::test {

struct DumpModule {
    uint64_t base = 0;
    uint64_t size = 0;
    std::string name;
    std::string cvRecord;  // raw bytes
};

class MinidumpReader {
  public:
    explicit MinidumpReader(std::string bytes);

    // Empty when the header, the directory and every location that the thread list, memory
    // list, exception and module list hold lie inside the file; else what is wrong.
    std::string Problem() const;

    uint32_t StreamCount() const;
    // The stream's bytes; nullopt when it is missing or lies outside the file.
    std::optional<std::string> Stream(uint32_t type) const;

    std::vector<minidump::Thread> Threads() const;
    std::vector<minidump::MemoryDescriptor> MemoryRanges() const;
    std::optional<minidump::ExceptionStream> Exception() const;
    std::vector<DumpModule> Modules() const;
    std::optional<minidump::SystemInfo> System() const;
    std::optional<minidump::MiscInfo> Misc() const;
    // The bytes at a location; empty when it lies outside the file.
    std::string At(minidump::LocationDescriptor location) const;
    // A minidump string as UTF-8 (ASCII characters only; others become '?').
    std::optional<std::string> String(uint32_t rva) const;

  private:
    template <typename T>
    std::optional<T> Read(uint64_t offset) const;
    bool Inside(uint64_t offset, uint64_t size) const { return offset + size <= bytes_.size(); }
    template <typename T>
    std::vector<T> List(uint32_t type) const;

    std::string bytes_;
};

}  // namespace enqx::test
