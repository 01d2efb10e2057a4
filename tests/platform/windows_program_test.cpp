// Telling a Windows program by its headers, with every offset and size read from the file
// checked: small broken files are none, whatever their name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows_program.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace enqx {
namespace {

// Defaults describe a 64-bit console program whose PE header sits at 0x80, cut right after a
// 240-byte optional header: 0x80 + 24 + 240 = 368 bytes.
struct HeaderFields {
    uint32_t lfanew = 0x80;
    char signature[4] = {'P', 'E', 0, 0};
    uint16_t machine = 0x8664;
    uint16_t optionalSize = 240;
    uint16_t characteristics = 0x0022;  // executable, large-address aware
    uint16_t magic = 0x20b;
    uint16_t subsystem = 3;
    size_t size = 0x80 + 24 + 240;  // the whole file
};

// Writes little-endian and silently skips a value that would not fit, so offsets past the end
// never write out of bounds.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    if (at + 2 <= bytes.size()) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    }
}

// A DOS header, a PE signature, a COFF header and an optional header as `fields` say, cut to
// `fields.size` bytes.
std::vector<uint8_t> Program(const HeaderFields& fields) {
    // The buffer is at least the default size so every field can be written, then cut to
    // fields.size, which keeps truncated cases well formed up to the cut.
    std::vector<uint8_t> bytes(std::max<size_t>(fields.size, 0x80 + 24 + 240), 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // e_lfanew sits at 0x3C in the DOS header as a 32-bit value, written here as two 16-bit
    // halves.
    Put16(bytes, 0x3C, static_cast<uint16_t>(fields.lfanew));
    Put16(bytes, 0x3E, static_cast<uint16_t>(fields.lfanew >> 16));
    const size_t pe = fields.lfanew;
    // Header fields are written only if everything up to Subsystem fits; with e_lfanew at 0x10000
    // nothing is written and the offset points past the end of the file.
    if (pe + 24 + 70 <= bytes.size()) {
        for (int i = 0; i < 4; ++i)
            bytes[pe + i] = static_cast<uint8_t>(fields.signature[i]);
        Put16(bytes, pe + 4, fields.machine);
        // The COFF header starts after the 4-byte signature: SizeOfOptionalHeader at 16 and
        // Characteristics at 18; the optional header begins 24 bytes after the signature, with
        // Magic first and Subsystem at 68.
        Put16(bytes, pe + 4 + 16, fields.optionalSize);
        Put16(bytes, pe + 4 + 18, fields.characteristics);
        Put16(bytes, pe + 24, fields.magic);
        Put16(bytes, pe + 24 + 68, fields.subsystem);
    }
    bytes.resize(fields.size);
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(WindowsProgram, IsToldByItsHeadersAndBrokenHeadersAreNone) {
    // Builds a program from the default fields after the given change to them.
    const auto with = [](auto change) {
        HeaderFields fields;
        change(fields);
        return Program(fields);
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool program;
    } cases[] = {
        {"a 64-bit console program", Program({}), true},
        {"a 32-bit window program",
         with([](auto& f) { f.magic = 0x10b, f.machine = 0x14c, f.subsystem = 2; }), true},
        {"a DLL", with([](auto& f) { f.characteristics = 0x2022; }), false},
        {"not marked executable", with([](auto& f) { f.characteristics = 0x0020; }), false},
        {"an unknown optional header", with([](auto& f) { f.magic = 0x107; }), false},
        {"an optional header too short for Subsystem", with([](auto& f) { f.optionalSize = 68; }),
         false},
        {"a wrong signature", with([](auto& f) { f.signature[2] = 'x'; }), false},
        {"e_lfanew past the end", with([](auto& f) { f.lfanew = 0x10000; }), false},
        {"e_lfanew at the largest offset", with([](auto& f) { f.lfanew = 0xFFFFFFFF; }), false},
        {"cut before Subsystem", with([](auto& f) { f.size = 0x80 + 24 + 69; }), false},
        {"cut in the signature", with([](auto& f) { f.size = 0x82; }), false},
        {"a DOS header only", with([](auto& f) { f.size = 64; }), false},
        {"MZ only", Text("MZ"), false},
        {"nothing", {}, false},
        {"an ELF program",
         Text("\x7f"
              "ELF\x02\x01\x01" +
              std::string(200, '\0')),
         false},
        {"a script", Text("#!/bin/sh\nexec wine play.exe\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsing the bytes and reading them back from a file must give the same answer for every
        // case.
        const std::optional<WindowsProgramInfo> info = ParseWindowsProgramHeader(c.bytes);
        EXPECT_EQ(info.has_value(), c.program);
        test::TempDir dir;
        test::WriteFile(dir / "play.exe", std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(ReadWindowsProgramInfo(dir / "play.exe").has_value(), c.program);
    }
    const std::optional<WindowsProgramInfo> gui =
        ParseWindowsProgramHeader(with([](auto& f) { f.magic = 0x10b, f.subsystem = 2; }));
    ASSERT_TRUE(gui);
    EXPECT_FALSE(gui->pe32Plus);
    EXPECT_EQ(gui->subsystem, 2);
}

TEST(WindowsProgram, ReadsARealProgramAndNothingFromWhatIsNotAFile) {
    test::TempDir dir;
    EXPECT_FALSE(ReadWindowsProgramInfo(dir / "missing.exe"));
    // A folder yields no info, just as a missing file does.
    EXPECT_FALSE(ReadWindowsProgramInfo(dir.path()));
    // Without the built sample the test cannot go on, so it is skipped.
    if (test::SampleWindowsLauncher().empty())
        GTEST_SKIP() << "the sample Windows launcher was not built (mingw-w64 missing)";
    const std::optional<WindowsProgramInfo> info =
        ReadWindowsProgramInfo(test::SampleWindowsLauncher());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->machine, 0x8664);
    EXPECT_TRUE(info->pe32Plus);
    EXPECT_EQ(info->subsystem, 3);
}

}  // namespace
}  // namespace enqx
