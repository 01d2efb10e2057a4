// The process map as the crash handler reads it: which mappings make a module, which memory may
// be read, and where a stack pointer's stack is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/proc_maps.h"

namespace enqx {
namespace {

// A program with four segments and its heap, a deleted library whose path has spaces, a data
// file, a library mapped from its middle, a non-executable file next to an executable one with a
// different inode, a thread stack under its guard page, the vdso, and lines that do not parse.
constexpr char kMap[] =
    "555555554000-555555556000 r--p 00000000 08:01 1234                       /usr/bin/prog\n"
    "555555556000-55555555a000 r-xp 00002000 08:01 1234                       /usr/bin/prog\n"
    "55555555a000-55555555c000 r--p 00006000 08:01 1234                       /usr/bin/prog\n"
    "55555555c000-55555555d000 rw-p 00008000 08:01 1234                       /usr/bin/prog\n"
    "55555555d000-55555557e000 rw-p 00000000 00:00 0                          [heap]\n"
    "7f0000000000-7f0000001000 r--p 00000000 fd:02 99     /opt/my games/lib one.so (deleted)\n"
    "7f0000001000-7f0000002000 r-xp 00001000 fd:02 99     /opt/my games/lib one.so (deleted)\n"
    "7f0000002000-7f0000003000 r--p 00000000 08:01 77                         /usr/share/data\n"
    "7f0000003000-7f0000004000 r-xp 00004000 08:01 55                         /usr/lib/middle.so\n"
    "7f0000010000-7f0000011000 r--p 00000000 08:01 66                         /usr/lib/a.so\n"
    "7f0000011000-7f0000012000 r-xp 00000000 08:01 67                         /usr/lib/a.so\n"
    "not a mapping\n"
    "7ffd00000000-7ffd00001000 ---p 00000000 00:00 0 \n"
    "7ffd00001000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n"
    "7ffd00030000-7ffd00032000 r-xp 00000000 00:00 0                          [vdso]\n"
    "7ffd00040000-7ffd00041000 r--p 00000000 08:01 88                         /usr/lib/cut.so";

class ProcMapsTest : public ::testing::Test {
  protected:
    void SetUp() override { maps->Parse(kMap); }
    std::unique_ptr<ProcMaps> maps = std::make_unique<ProcMaps>();
};

TEST_F(ProcMapsTest, ParsesWholeLinesAndSkipsOthers) {
    ASSERT_EQ(maps->size(), 14u);  // the line that does not parse and the unfinished one drop
    const Mapping& code = (*maps)[1];
    EXPECT_EQ(code.start, 0x555555556000u);
    EXPECT_EQ(code.end, 0x55555555a000u);
    EXPECT_EQ(code.offset, 0x2000u);
    EXPECT_EQ(code.inode, 1234u);
    EXPECT_TRUE(code.readable);
    EXPECT_TRUE(code.executable);
    EXPECT_EQ((*maps)[5].deviceMajor, 0xfdu);
    EXPECT_EQ((*maps)[5].name, "/opt/my games/lib one.so (deleted)");
    EXPECT_EQ((*maps)[11].name, "");
    EXPECT_FALSE((*maps)[11].readable);
}

TEST_F(ProcMapsTest, ModulesAreWholeFilesWithCodeMappedFromTheirStart) {
    MappedModule modules[8];
    ASSERT_EQ(maps->Modules(modules, 8), 3u);
    EXPECT_EQ(modules[0].name, "/usr/bin/prog");
    EXPECT_EQ(modules[0].base, 0x555555554000u);
    EXPECT_EQ(modules[0].size, 0x9000u);  // all four segments, not the heap
    EXPECT_EQ(modules[1].name, "/opt/my games/lib one.so (deleted)");
    EXPECT_EQ(modules[1].base, 0x7f0000000000u);
    EXPECT_EQ(modules[1].size, 0x2000u);
    // Same path, other inode: a file of its own, which has code at offset 0.
    EXPECT_EQ(modules[2].name, "/usr/lib/a.so");
    EXPECT_EQ(modules[2].base, 0x7f0000011000u);

    EXPECT_EQ(maps->Modules(modules, 1), 1u);
}

TEST_F(ProcMapsTest, ReadableRangesFollowTheMap) {
    struct Case {
        uint64_t address, length;
        bool readable;
    } cases[] = {
        {0x555555554000, 0x9000, true},      // across a module's segments
        {0x55555555cff0, 0x20, true},        // from the data into the heap
        {0x7f0000002ff0, 0x20, true},        // two files back to back
        {0x7f0000003ff0, 0x20, false},       // into the hole after them
        {0x7ffd00000ff0, 0x20, false},       // the guard page
        {0x7ffd00001000, 0x20000, true},     // the whole stack
        {0x7ffd00001000, 0x20001, false},    // one byte past it
        {0x1000, 0x10, false},               // unmapped
        {0xffffffffffffff00, 0x200, false},  // wraps around
        {0x7ffd00050000, 0, true},           // nothing to read
    };
    for (const Case& c : cases)
        EXPECT_EQ(maps->Readable(c.address, c.length), c.readable)
            << std::hex << c.address << "+" << c.length;
}

TEST_F(ProcMapsTest, AStackPointerPastItsStackFindsTheStackAbove) {
    const Mapping* stack = maps->NearestAtOrAbove(0x7ffd00010000, 0);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->name, "[stack]");
    EXPECT_EQ(maps->NearestAtOrAbove(0x7ffd00000800, 0x1000), stack);     // in the guard page
    EXPECT_EQ(maps->NearestAtOrAbove(0x7ffd00000800, 0x100), nullptr);    // too far below
    EXPECT_EQ(maps->NearestAtOrAbove(0x7ffe00000000, 1 << 20), nullptr);  // above everything
}

}  // namespace
}  // namespace enqx
