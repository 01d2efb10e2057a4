/*
 * Pins down the progress record file. CreateProgressRecord writes eleven sections of empty keys
 * with CRLF line ends and leaves an existing file untouched. WriteProgressRecord fills only the
 * keys of one section, in place, and ReadProgressRecord returns them as UTF-16 texts. Further
 * tests cover values carrying line breaks or negative speeds, empty or overlong paths, concurrent
 * writers on every section, and the elapsed-time text.
 */
#include "installer/progress_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// These are the five keys every section holds, in this order. Downloaded and Error add CDN after
// them, and Error puts ErrorType first.
const std::string kFiveKeys =
    "Version=\r\nDownloaded=\r\nEnVantorExtracted=\r\nAverageSpeed=\r\nTime=\r\n";

// A section as created: header, keys with empty values, one empty line.
std::string CreatedSection(const std::string& name, const std::string& first = "",
                           const std::string& last = "") {
    // `first` goes before the five keys and `last` after them; the closing CRLF is the empty line
    // that ends each section.
    return "[" + name + "]\r\n" + first + kFiveKeys + last + "\r\n";
}

// The eleven sections in file order; the concurrent test checks its line, bracket and equals-sign
// counts against this layout.
const std::string kCreatedRecord =
    CreatedSection("Downloaded", "", "CDN=\r\n") + CreatedSection("Install") +
    CreatedSection("Quit") + CreatedSection("Play") + CreatedSection("Init") +
    CreatedSection("Pause") + CreatedSection("Continue") + CreatedSection("Finish") +
    CreatedSection("CheckStatus") + CreatedSection("Decompress") +
    CreatedSection("Error", "ErrorType=\r\n", "CDN=\r\n");

// An average speed of 812.9 is expected back as 812KB/S, so the fraction is dropped rather than
// rounded; the percentages read back with a percent sign.
RecordValues SampleValues() {
    RecordValues values;
    values.version = u"1.0.3";
    values.downloadPercent = 42;
    values.extractPercent = 7;
    values.averageSpeedKB = 812.9;
    values.time = "01:02:03";
    values.errorType = "23";
    values.cdn = "2";
    return values;
}

class ProgressRecordTest : public ::testing::Test {
  protected:
    TempDir dir;
    const std::string path = dir / "downinfo.ini";
};

TEST_F(ProgressRecordTest, CreatesElevenEmptySectionsByteForByte) {
    ASSERT_TRUE(CreateProgressRecord(path));
    EXPECT_EQ(ReadFile(path), kCreatedRecord);
}

// An existing file counts as success and stays byte for byte as it was, even when it holds a
// single section.
TEST_F(ProgressRecordTest, ExistingRecordIsNeverRecreated) {
    WriteFile(path, "[Install]\r\nVersion=0.9\r\n");
    EXPECT_TRUE(CreateProgressRecord(path));
    EXPECT_EQ(ReadFile(path), "[Install]\r\nVersion=0.9\r\n");
}

// The three failing paths are a file where a folder should be, a missing folder and an empty path.
// Afterwards the temp folder must still hold only the file written first.
TEST_F(ProgressRecordTest, RecordThatCannotBeCreatedLeavesNothing) {
    WriteFile(dir / "plain", "a file, not a folder");
    EXPECT_FALSE(CreateProgressRecord(dir / "plain/tmp_download/downinfo.ini"));
    EXPECT_FALSE(CreateProgressRecord(dir / "missing/downinfo.ini"));
    EXPECT_FALSE(CreateProgressRecord(""));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ProgressRecordTest, WritesOnlyTheKeysOfEachSectionInPlace) {
    ASSERT_TRUE(CreateProgressRecord(path));
    const RecordValues values = SampleValues();
    EXPECT_TRUE(WriteProgressRecord(path, RecordSection::Pause, values));
    EXPECT_TRUE(WriteProgressRecord(path, RecordSection::Error, values));
    EXPECT_TRUE(WriteProgressRecord(path, RecordSection::Downloaded, values));
    const std::string filled =
        "Version=1.0.3\r\nDownloaded=42%\r\nEnVantorExtracted=7%\r\nAverageSpeed=812KB/S\r\n"
        "Time=01:02:03\r\n";
    std::string expected = kCreatedRecord;
    // replace asserts that the slice exists, so a layout change fails loudly instead of leaving
    // the expectation unchanged.
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(expected.find(from), std::string::npos) << from;
        expected.replace(expected.find(from), from.size(), to);
    };
    replace("[Downloaded]\r\n" + kFiveKeys + "CDN=\r\n", "[Downloaded]\r\n" + filled + "CDN=2\r\n");
    replace("[Pause]\r\n" + kFiveKeys, "[Pause]\r\n" + filled);
    // An error names the mirror that served the file it concerns, as a download milestone does.
    replace("[Error]\r\nErrorType=\r\n" + kFiveKeys + "CDN=\r\n",
            "[Error]\r\nErrorType=23\r\n" + filled + "CDN=2\r\n");
    EXPECT_EQ(ReadFile(path), expected);

    const RecordTexts error = ReadProgressRecord(path, RecordSection::Error);
    EXPECT_EQ(error.errorType, u"23");
    EXPECT_EQ(error.version, u"1.0.3");
    EXPECT_EQ(error.averageSpeed, u"812KB/S");
    EXPECT_EQ(error.cdn, u"2");
    EXPECT_EQ(ReadProgressRecord(path, RecordSection::Downloaded).cdn, u"2");
    const RecordTexts pause = ReadProgressRecord(path, RecordSection::Pause);
    // Pause has no ErrorType key, so its errorType reads back empty.
    EXPECT_EQ(pause.errorType, u"");
    EXPECT_EQ(pause.downloaded, u"42%");
    EXPECT_EQ(pause.extracted, u"7%");
    EXPECT_EQ(pause.time, u"01:02:03");
}

TEST_F(ProgressRecordTest, ValuesCannotBreakTheRecordLayout) {
    ASSERT_TRUE(CreateProgressRecord(path));
    RecordValues values = SampleValues();
    // This version carries CRLF and a second Install header. It reads back cut at the first line
    // break as 1.0, Install's version stays empty, and the negative speed is written as 0KB/S.
    values.version = u"1.0\r\n[Install]\r\nVersion=forged";
    values.averageSpeedKB = -3;
    ASSERT_TRUE(WriteProgressRecord(path, RecordSection::Quit, values));
    EXPECT_EQ(ReadProgressRecord(path, RecordSection::Quit).version, u"1.0");
    EXPECT_EQ(ReadProgressRecord(path, RecordSection::Quit).averageSpeed, u"0KB/S");
    EXPECT_EQ(ReadProgressRecord(path, RecordSection::Install).version, u"");
}

// With an empty path, writes return false, reads give empty texts and nothing appears in the temp
// folder.
TEST_F(ProgressRecordTest, WithoutAPathWritesAreDroppedAndReadsEmpty) {
    EXPECT_FALSE(WriteProgressRecord("", RecordSection::Quit, SampleValues()));
    const RecordTexts texts = ReadProgressRecord("", RecordSection::Error);
    EXPECT_EQ(texts.errorType + texts.version + texts.downloaded + texts.time, u"");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ProgressRecordTest, PathIsRefusedRatherThanCut) {
    EXPECT_EQ(ProgressRecordPathFor(u"/games/tmp_download"), "/games/tmp_download/downinfo.ini");
    // A slash and 245 é's plus /downinfo.ini is 1 + 245 + 13 = 259 UTF-16 units. In UTF-8 that is
    // 1 + 490 + 13 bytes, since é takes two bytes. One more character makes 260 units, and the
    // path comes back empty instead of cut.
    const std::u16string folder246 = u"/" + std::u16string(245, u'é');
    EXPECT_EQ(ProgressRecordPathFor(folder246).size(), 1 + 245 * 2 + 13u);  // 259 units
    EXPECT_EQ(ProgressRecordPathFor(folder246 + u"x"), "");
}

TEST_F(ProgressRecordTest, ConcurrentWritersNeverLoseAKeyOrTearTheRecord) {
    ASSERT_TRUE(CreateProgressRecord(path));
    constexpr int kRounds = 20;
    std::vector<std::thread> writers;
    // There are eleven threads, one per section cast from 1 to 11, each writing twenty rounds.
    // Every section must end holding the last round's 19%, with no write lost to another.
    for (int id = 1; id <= 11; ++id) {
        writers.emplace_back([&, id] {
            RecordValues values = SampleValues();
            for (int round = 0; round < kRounds; ++round) {
                values.downloadPercent = round;
                // id % 10 keeps the version at one digit, so id 10 writes v0 and every version is
                // two units long.
                values.version = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10));
                WriteProgressRecord(path, static_cast<RecordSection>(id), values);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    for (int id = 1; id <= 11; ++id) {
        const RecordTexts texts = ReadProgressRecord(path, static_cast<RecordSection>(id));
        EXPECT_EQ(texts.downloaded, std::u16string(u"19%")) << id;
        EXPECT_EQ(texts.version.size(), 2u) << id;
    }
    // Same layout as created: only values changed, no key or section added or lost.
    const std::string content = ReadFile(path);
    // The created layout has 11 sections of a header, five keys and a blank line, plus two CDN
    // keys and one ErrorType. That gives 77 + 3 = 80 lines, 11 brackets and 55 + 3 = 58 equals
    // signs.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 80);
    EXPECT_EQ(std::count(content.begin(), content.end(), '['), 11);
    EXPECT_EQ(std::count(content.begin(), content.end(), '='), 58);
}

// Times are millisecond ticks, and the elapsed time is taken in unsigned 32-bit arithmetic. For
// example, 2000 − 4294966296 wraps to 3000 ms, giving 00:00:03. Seconds are truncated (9999 ms
// gives 9 s), and hours wrap at 24 (90000000 ms is 25 h, giving 01).
TEST(ElapsedTimeText, FormatsHoursMinutesSecondsAndWraps) {
    const struct {
        uint32_t now, start;
        const char* expected;
    } cases[] = {
        {3723000, 0, "01:02:03"},
        {90000000, 0, "01:00:00"},  // hours wrap after 24
        {10999, 1000, "00:00:09"},
        {2000, 4294966296u, "00:00:03"},  // tick counter wrapped between the two
        {0, 0, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElapsedTimeText(c.now, c.start), c.expected) << c.now << " - " << c.start;
}

}  // namespace
}  // namespace enqx
