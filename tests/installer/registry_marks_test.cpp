// The registry marks: the install folder as a fixed 260-byte UTF-16 block, the window number as a
// little-endian DWORD, and nothing at all without the key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "installer/registry_marks.h"
#include "support/disk_fault.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::FolderNames;
using ::testing::IsEmpty;

// A store whose root holds the empty key "SOFTWARE\Kestrune" (or only "SOFTWARE" without it).
struct MarkStore {
    explicit MarkStore(bool withKey = true) {
        ::mkdir((root / "SOFTWARE").c_str(), 0755);
        if (withKey)
            ::mkdir((root / "SOFTWARE/Kestrune").c_str(), 0755);
    }
    RegistryValue Read(std::string_view name) const {
        RegistryKey key;
        RegistryValue value;
        EXPECT_EQ(store.OpenKey(kMarkKeyPath, key), 0);
        EXPECT_EQ(key.QueryValue(name, value), 0);
        return value;
    }
    test::TempDir root;
    RegistryStore store{root.path()};
};

struct FolderCase {
    size_t length;
    size_t storedUnits;
};

class InstallFolderMark : public ::testing::TestWithParam<FolderCase> {};

TEST_P(InstallFolderMark, IsTheTextCutIntoAZeroPadded260ByteBlock) {
    // U+4E2D has two non-zero bytes, so the byte order shows.
    const std::u16string pattern = u"C:\\\u4E2D";
    std::u16string folder;
    for (size_t i = 0; i < GetParam().length; ++i)
        folder.push_back(pattern[i % pattern.size()]);
    std::string expected(260, '\0');
    for (size_t i = 0; i < GetParam().storedUnits; ++i) {
        expected[2 * i] = static_cast<char>(folder[i] & 0xFF);
        expected[2 * i + 1] = static_cast<char>(folder[i] >> 8);
    }

    MarkStore marks;
    ASSERT_EQ(SaveInstallFolderMark(marks.store, folder), 0);

    const RegistryValue value = marks.Read("EnQx");
    EXPECT_EQ(value.type, kRegSz);
    EXPECT_EQ(value.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, InstallFolderMark,
                         ::testing::Values(FolderCase{0, 0}, FolderCase{129, 129},
                                           FolderCase{130, 130}, FolderCase{140, 130},
                                           FolderCase{300, 130}),
                         [](const ::testing::TestParamInfo<FolderCase>& param) {
                             return std::to_string(param.param.length);
                         });

TEST(WindowMark, IsTheNumberAsFourLittleEndianBytes) {
    MarkStore marks;
    ASSERT_EQ(SaveWindowMark(marks.store, 0x12345678), 0);
    const RegistryValue value = marks.Read("73LoginHandle");
    EXPECT_EQ(value.type, kRegDword);
    EXPECT_EQ(value.bytes, "\x78\x56\x34\x12");
    // The transform wraps in 32 bits and ignores the handle's upper half.
    EXPECT_EQ(WindowMarkNumber(0xABCD'0000'0005), 5u * kWindowMarkFactor + kWindowMarkOffset);
    EXPECT_EQ(WindowMarkNumber(0xFFFF'FFFF), kWindowMarkOffset - kWindowMarkFactor);
}

TEST(RegistryMarks, WithoutTheKeyNothingIsWritten) {
    MarkStore marks(false);
    EXPECT_EQ(SaveInstallFolderMark(marks.store, u"C:\\Games"), kRegistryFileNotFound);
    EXPECT_EQ(SaveWindowMark(marks.store, 1), kRegistryFileNotFound);
    EXPECT_THAT(FolderNames(marks.root / "SOFTWARE"), IsEmpty());
}

}  // namespace
}  // namespace enqx
