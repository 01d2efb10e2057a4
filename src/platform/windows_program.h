// Telling a Windows program from anything else by its contents: a DOS (MZ) header whose e_lfanew
// leads to a PE signature, a COFF header and an optional header of PE32 or PE32+. Every offset and
// size is read from the file, so each is checked against what was read before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace enqx {

// The few header fields a runner cares about.
struct WindowsProgramInfo {
    uint16_t machine = 0;    // IMAGE_FILE_MACHINE_* (0x8664 x86-64, 0x14c i386, 0xaa64 ARM64)
    bool pe32Plus = false;   // a 64-bit image (optional header magic 0x20b)
    uint16_t subsystem = 0;  // 2 a window program, 3 a console program
};

// How much of a file's beginning ReadWindowsProgramInfo looks at: a PE header that starts further
// in is not believed (real programs put it within the first kilobyte).
inline constexpr size_t kWindowsHeaderWindow = 64 * 1024;

// The header fields when `head` (a file's first bytes) is the beginning of a Windows program; an
// image marked as a DLL or as not executable is none.
std::optional<WindowsProgramInfo> ParseWindowsProgramHeader(std::span<const uint8_t> head);

// The same for the file at `path` (its first kWindowsHeaderWindow bytes); nothing when it cannot
// be read or is not a Windows program.
std::optional<WindowsProgramInfo> ReadWindowsProgramInfo(const std::string& path);

}  // namespace enqx
