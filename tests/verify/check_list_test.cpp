/*
 * Tests the reader of the download check list. Whole files are written into a temporary folder as
 * checkdownloadlist.dat and read with ParseCheckList, while single lines go through a fresh
 * CheckListLineReader. An entry line is a name followed by four bracketed columns, read as text,
 * decimal size, hexadecimal hash and decimal folder. A line whose first non-blank character is a
 * backslash sets the directory at the depth its leading spaces give. Bounds on line length and
 * number length drop a line, while bounds on name, entry count and file size refuse the whole
 * file.
 */
#include "verify/check_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>

#include "support/temp_dir.h"
#include "verify/check_list_line.h"

namespace enqx {
namespace {

using test::TempDir;

// A failed read is recorded as a test failure, but the list is returned anyway so the caller's own
// checks still run.
CheckList ParseText(const std::string& content) {
    TempDir dir;
    test::WriteFile(dir / "checkdownloadlist.dat", content);
    CheckList list;
    EXPECT_TRUE(ParseCheckList(dir.path(), list));
    return list;
}

std::optional<CheckListEntry> ParseLine(const std::string& line) {
    CheckList list;
    // A new reader for each line keeps directory state from carrying over; an empty list
    // afterwards means the line was skipped.
    CheckListLineReader().Take(line, list);
    if (list.empty())
        return std::nullopt;
    return list.front();
}

// "\data" at depth 0 and " \map" at depth 1 give "\data\map" for a.pic. b.pic, at one space, falls
// back to "\data", and the blank line adds nothing. enqx.7z at column 0 has no directory, and
// "\other" restarts the tree. deep.pic, six spaces deep, takes the deepest directory there is.
// CRLF and LF both end lines.
TEST(CheckList, BuildsDirectoriesFromIndentation) {
    const CheckList list = ParseText(
        "\\data\r\n"
        " \\map\r\n"
        "  a.pic [r2] [1024] [1234abcd] [7]\r\n"
        " b.pic [r2] [2048] [0000ABCD] [7]\n"
        "\n"
        "enqx.7z [r2] [123456789] [1A2B3C4D] [12]\n"
        "\\other\n"
        "      deep.pic [] [1] [2] [3]");  // deeper than the tree, no final line ending
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Directory, "\\data\\map");
    EXPECT_EQ(list[0].Name, "a.pic");
    EXPECT_EQ(list[0].Text, "r2");
    EXPECT_EQ(list[0].Size, 1024);
    EXPECT_EQ(list[0].Hash, 0x1234ABCDu);
    EXPECT_EQ(list[0].Folder, 7);
    EXPECT_EQ(list[1].Directory, "\\data");
    EXPECT_EQ(list[1].Hash, 0x0000ABCDu);
    EXPECT_EQ(list[2].Directory, "");
    EXPECT_EQ(list[2].Name, "enqx.7z");
    EXPECT_EQ(list[2].Size, 123456789);
    EXPECT_EQ(list[2].Folder, 12);
    EXPECT_EQ(list[3].Directory, "\\other");
    EXPECT_EQ(list[3].Name, "deep.pic");
}

// Text keeps its inner and outer blanks. Numbers skip leading blanks, take a sign and stop at the
// first character that is not a digit, so "+12abc" gives 12 and "z1" gives hash 0. The hash
// accepts a 0x or 0X prefix and any leading zeros. Values out of range saturate: nine hex digits
// read 0xFFFFFFFF, and huge decimals read the limits of their type.
TEST(CheckList, ReadsTheValueColumns) {
    const struct {
        const char* line;
        int64_t size;
        uint32_t hash;
        int32_t folder;
        const char* text;
    } cases[] = {
        {"f [x] [-5] [FFFFFFFF] [1]", -5, 0xFFFFFFFFu, 1, "x"},
        {"f [ free  text ] [+12abc] [0x1a2B] [ 9 ]", 12, 0x1A2Bu, 9, " free  text "},
        {"f [] [] [] []", 0, 0, 0, ""},
        {"f [a] [1]", 1, 0, 0, "a"},              // missing columns read 0
        {"f [a] ]1[ [2] [3] [4]", 0, 0, 3, "a"},  // "]" before "[": empty; then "[ [2]" reads 0
        {"f[a][1][2][3] trailing [9]", 1, 2, 3, "a"},  // after the fourth: ignored
        {"f [a] [ \t7] [ \tz1] [-0]", 7, 0, 0, "a"},   // hash stops at "z"
        {"f [a] [4294967296] [0X0000000000abc] [1]", 4294967296, 0xABCu, 1, "a"},
        {"f [a] [99999999999999999999999] [123456789] [99999999999]",
         std::numeric_limits<int64_t>::max(), 0xFFFFFFFFu, std::numeric_limits<int32_t>::max(),
         "a"},
        {"f [a] [-99999999999999999999999] [1] [-99999999999]", std::numeric_limits<int64_t>::min(),
         1, std::numeric_limits<int32_t>::min(), "a"},
    };
    for (const auto& c : cases) {
        const std::optional<CheckListEntry> entry = ParseLine(c.line);
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->Name, "f") << c.line;
        EXPECT_EQ(entry->Text, c.text) << c.line;
        EXPECT_EQ(entry->Size, c.size) << c.line;
        EXPECT_EQ(entry->Hash, c.hash) << c.line;
        EXPECT_EQ(entry->Folder, c.folder) << c.line;
    }
}

// Each line is dropped rather than read with empty fields. Nothing before the first bracket leaves
// no name, and a name is refused if it has a ".." component under either slash or starts with '/'.
TEST(CheckList, SkipsMalformedAndUnsafeLines) {
    for (const char* line : {
             "",
             "     ",
             "no brackets at all",
             "[t] [1] [2] [3]",    // starts with "["
             "  [t] [1] [2] [3]",  // empty name
             "../up [t] [1] [2] [3]",
             "a/../../up [t] [1] [2] [3]",
             "..\\up [t] [1] [2] [3]",
             "/etc/passwd [t] [1] [2] [3]",
         }) {
        EXPECT_FALSE(ParseLine(line)) << line;
    }
    // ".." counts only as a whole component, so "..name" is an ordinary name.
    EXPECT_TRUE(ParseLine("sub/..name [t] [1] [2] [3]"));
}

// entry is 18 bytes, and swapping its one-byte text for longText makes atLimit exactly
// kMaxCheckListLine bytes.
TEST(CheckList, RefusesOverlongLinesAndNumbers) {
    const std::string entry = "ok [t] [1] [2] [3]";
    // The length is in the text column: names have a bound of their own.
    const std::string longText(kMaxCheckListLine - entry.size() + 1, 't');
    const std::string atLimit = "ok [" + longText + "] [1] [2] [3]";  // exactly 10,239 bytes
    const std::string overLimit = "x" + atLimit;                      // one byte more
    const std::string number(kMaxCheckListNumber, '0');

    // atLimit is kept, its CRLF not counted in the length, and overLimit is skipped without taking
    // the next line along. Numbers one digit past kMaxCheckListNumber drop their line, while "c",
    // at the bound, stays. The 5,000-byte text of "d" stays, and the unterminated overLimit at the
    // end is skipped.
    const CheckList list = ParseText(atLimit + "\r\n" + overLimit + "\n" + entry + "\n" +
                                     "a [t] [" + number + "1] [2] [3]\n" +  // size too long
                                     "b [t] [1] [2] [" + number + "3]\n" +  // folder too long
                                     "c [t] [" + number + "] [2] [" + number + "]\n" + "d [" +
                                     std::string(5000, 't') + "] [1] [2] [3]\n" + overLimit);
    ASSERT_EQ(list.size(), 4u);
    ASSERT_EQ(atLimit.size(), kMaxCheckListLine);
    EXPECT_EQ(list[0].Name, "ok");
    EXPECT_EQ(list[0].Text, longText);
    EXPECT_EQ(list[1].Name, "ok");
    EXPECT_EQ(list[2].Name, "c");
    EXPECT_EQ(list[3].Name, "d");
    EXPECT_EQ(list[3].Text.size(), 5000u);
}

// The fixed seed makes the run repeatable, and the alphabet includes NUL and 0xFF. ParseText also
// expects the 400,000 bytes to be read without refusal. Only the invariants every entry must keep
// are checked.
TEST(CheckList, ArbitraryBytesGiveOnlyWellFormedEntries) {
    // Lines of the characters that steer the reader, in random order and length.
    const std::string alphabet = std::string("[[]]\\    \r\n\n\t..//x9Ff-+") + '\0' + '\xFF';
    std::mt19937 random(31);
    std::string content;
    for (int i = 0; i < 400000; ++i)
        content += alphabet[random() % alphabet.size()];
    for (const CheckListEntry& entry : ParseText(content)) {
        EXPECT_FALSE(entry.Name.empty());
        EXPECT_NE(entry.Name.front(), '/');
        EXPECT_TRUE(entry.Directory.empty() || entry.Directory.front() == '\\') << entry.Directory;
        EXPECT_EQ(entry.Name.find('\n'), std::string::npos);
    }
}

// The list starts with one entry. Failed reads leave it untouched, and each successful read
// appends, so two reads of a two-entry file give 1 + 2 + 2 = 5.
TEST(CheckList, AppendsAndReportsUnreadableFiles) {
    TempDir dir;
    CheckList list(1);
    EXPECT_FALSE(ParseCheckList("", list));
    EXPECT_FALSE(ParseCheckList(dir.path(), list));      // no file
    EXPECT_FALSE(ParseCheckListFile(dir.path(), list));  // a folder cannot be read
    EXPECT_EQ(list.size(), 1u);

    test::WriteFile(dir / "checkdownloadlist.dat", "a [t] [1] [2] [3]\nb [t] [1] [2] [3]\n");
    EXPECT_TRUE(ParseCheckList(dir.path(), list));
    EXPECT_TRUE(ParseCheckList(dir.path(), list));
    EXPECT_EQ(list.size(), 5u);
}

// The first entry of a name wins, so enqx.7z gives hash 0xAB and size 5,000,000,000, a value
// beyond 32 bits. UTF-16 names match their UTF-8 spelling in the file, case matters, and an
// unknown name or an empty list gives 0.
TEST(CheckList, LooksUpTheFirstEntryOfAName) {
    const CheckList list = ParseText(
        "enqx.7z [t] [5000000000] [AB] [1]\n"
        "k5.rpk [t] [-5] [FFFFFFFF] [2]\n"
        "enqx.7z [t] [7] [CD] [3]\n"
        "Datos\xC3\xB1.rpk [t] [9] [EF] [4]\n");
    EXPECT_EQ(FindCheckListHash(list, "enqx.7z"), 0xABu);
    EXPECT_EQ(FindCheckListSize(list, "enqx.7z"), 5000000000);
    EXPECT_EQ(FindCheckListHash(list, u"k5.rpk"), 0xFFFFFFFFu);
    EXPECT_EQ(FindCheckListSize(list, u"k5.rpk"), -5);
    EXPECT_EQ(FindCheckListHash(list, u"Datos\u00F1.rpk"), 0xEFu);
    EXPECT_EQ(FindCheckListHash(list, "ENQX.7Z"), 0u);  // case matters
    EXPECT_EQ(FindCheckListSize(list, "data.rpk"), 0);
    EXPECT_EQ(FindCheckListHash(CheckList{}, "enqx.7z"), 0u);
}

// A list that would make the installer hold or request without end is refused whole; a list at
// each bound is read as usual.
TEST(CheckList, ListsBeyondTheirBoundsAreRefusedWhole) {
    const auto entries = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += "f" + std::to_string(i) + " [t] [1] [2] [3]\n";
        return text;
    };
    const std::string longName(kMaxCheckListNameBytes, 'n');
    // Lines of blanks count towards the size but make no entry.
    const std::string padding(kMaxCheckListLine, ' ');
    std::string largest;
    // Lines of blanks are added as long as at least 100 bytes below kMaxCheckListBytes remain
    // afterwards, which leaves room for the 17-byte entry; resize then pads with line endings to
    // exactly the bound.
    while (largest.size() + padding.size() + 1 <= kMaxCheckListBytes - 100)
        largest += padding + "\n";
    largest += "a [t] [1] [2] [3]";
    largest.resize(kMaxCheckListBytes, '\n');
    const struct {
        const char* name;
        std::string content;
        CheckListRead expected;
        size_t entries;
    } cases[] = {
        {"entries at the bound", entries(kMaxCheckListEntries), CheckListRead::Complete,
         kMaxCheckListEntries},
        {"one entry more", entries(kMaxCheckListEntries + 1), CheckListRead::BeyondLimits, 0},
        {"name at the bound", longName + " [t] [1] [2] [3]\n", CheckListRead::Complete, 1},
        {"name one byte longer", "a [t] [1] [2] [3]\n" + longName + "n [t] [1] [2] [3]\n",
         CheckListRead::BeyondLimits, 0},
        {"bytes at the bound", largest, CheckListRead::Complete, 1},
        {"one byte more", largest + "\n", CheckListRead::BeyondLimits, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::WriteFile(dir / "checkdownloadlist.dat", c.content);
        // The two earlier entries must survive every case. A refused file adds none, and
        // ParseCheckList reports success only where the read is Complete.
        CheckList list(2);  // what the list held before stays as it was
        EXPECT_EQ(ReadCheckListFile(dir / "checkdownloadlist.dat", list), c.expected);
        EXPECT_EQ(list.size(), 2 + c.entries);
        EXPECT_EQ(ParseCheckList(dir.path(), list), c.expected == CheckListRead::Complete);
    }
}

}  // namespace
}  // namespace enqx
