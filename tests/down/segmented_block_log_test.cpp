/*
 * Checks the segmented downloader's block log, the .dat file kept beside a target. CreateBlockLog
 * writes a record for each segment and ties each segment to the log, UpdateBlockLog rewrites one
 * record, and LoadBlockLog reads them back. SegmentsFitFile decides whether the loaded segments
 * may be trusted for a partial file. The fixture's Three helper splits a 1000-byte file among
 * three hosts, and Reload loads the log for the target and fails the test if it will not load.
 * EncodeBlockLog and DecodeBlockLog work on the image alone, so damaged logs are tested both in
 * memory and from disk.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "down/block_log.h"
#include "down/engine.h"
#include "support/temp_dir.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Builds a segment with fixed item and segment ids, port and object path; done and syncedDone
// start equal, as they are for bytes already synced.
std::unique_ptr<DownSegment> Segment(uint64_t start, uint64_t length, uint64_t synced,
                                     const std::string& host) {
    auto s = std::make_unique<DownSegment>();
    s->protocol = kProtocolHttp;
    s->itemId = 7;
    s->segmentId = 3;
    s->start = start;
    s->length = length;
    s->done = synced;
    s->syncedDone = synced;
    s->host = host;
    s->objectPath = "/r/enqx.7z";
    s->port = 8080;
    return s;
}

class SegmentedBlockLog : public ::testing::Test {
  protected:
    test::LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_)};
    TempDir dir_;
    std::string target_ = dir_ / "enqx.7z";

    SegmentList Three() {
        SegmentList segments;
        segments.push_back(Segment(0, 333, 0, "127.0.0.1"));
        segments.push_back(Segment(333, 333, 0, "127.0.0.2"));
        segments.push_back(Segment(666, 334, 0, "127.0.0.3"));
        return segments;
    }

    SegmentList Reload() {
        SegmentList loaded;
        std::unique_ptr<BlockLog> log;
        EXPECT_TRUE(LoadBlockLog(engine_, target_, loaded, log));
        return loaded;
    }
};

TEST_F(SegmentedBlockLog, WritesTheByteLayoutAndReadsItBack) {
    SegmentList segments;
    segments.push_back(Segment(0x0102030405060708, 0x10, 0, "h"));
    segments[0]->user = "u";
    segments[0]->password = "pw";
    std::unique_ptr<BlockLog> log;
    ASSERT_TRUE(CreateBlockLog(engine_, target_, segments, log));
    // The length 78 is given explicitly because the literal holds NUL bytes, where a constructor
    // taking only a C string would stop.
    const std::string expected(
        "\x4a\x00\x00\x00"  // payload: file size - 4
        "\x01\x00\x00\x00"  // one record
        "\xff\xff\xff\xff\x01\x00\x00\x00\x07\x00\x00\x00\x03\x00\x00\x00"
        "\x08\x00\x00\x00"  // the record's own offset
        "\x08\x07\x06\x05\x04\x03\x02\x01"
        "\x10\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00"
        "h\0/r/enqx.7z\0u\0pw\0"
        "\x90\x1f\x00\x00\x00\x20\x03\x00",
        78);
    EXPECT_EQ(ReadFile(target_ + ".dat"), expected);
    // After the 8-byte header, the only record begins at offset 8, and the segment keeps that
    // offset and the log holding it for later updates.
    EXPECT_EQ(segments[0]->recordOffset, 8u);
    EXPECT_EQ(segments[0]->logHandle, log.get());

    const SegmentList loaded = Reload();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->start, 0x0102030405060708u);
    EXPECT_EQ(loaded[0]->user, "u");
    EXPECT_EQ(loaded[0]->password, "pw");
    EXPECT_EQ(loaded[0]->port, 8080);
    // Segment never sets a block size, so the 204800 read back is the value CreateBlockLog
    // recorded.
    EXPECT_EQ(loaded[0]->blockSize, 204800);
}

// A record rewritten with the same length stays in place; one whose host grows or shrinks moves
// the records behind it, and every record still reads back with its own values.
TEST_F(SegmentedBlockLog, RewrittenRecordsKeepEveryOtherRecordIntact) {
    SegmentList segments = Three();
    std::unique_ptr<BlockLog> log;
    ASSERT_TRUE(CreateBlockLog(engine_, target_, segments, log));

    // The host keeps its length here, so the third record is rewritten in place.
    segments[2]->done = segments[2]->syncedDone = 100;
    ASSERT_TRUE(UpdateBlockLog(*segments[2]));
    // A longer host makes the first record grow, so the two records behind it must move; the
    // shorter host given to the second record then shrinks it again.
    segments[0]->host = "mirror-with-a-much-longer-name.example";
    segments[0]->done = segments[0]->syncedDone = 333;
    ASSERT_TRUE(UpdateBlockLog(*segments[0]));
    segments[1]->host = "b";
    segments[1]->done = segments[1]->syncedDone = 5;
    ASSERT_TRUE(UpdateBlockLog(*segments[1]));
    segments[2]->done = segments[2]->syncedDone = 200;
    ASSERT_TRUE(UpdateBlockLog(*segments[2]));  // in place again, at its new offset
    log->Close();

    const SegmentList loaded = Reload();
    ASSERT_EQ(loaded.size(), 3u);
    const std::pair<std::string, uint64_t> expected[] = {
        {"mirror-with-a-much-longer-name.example", 333}, {"b", 5}, {"127.0.0.3", 200}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded[i]->host, expected[i].first);
        EXPECT_EQ(loaded[i]->done.load(), expected[i].second);
        EXPECT_EQ(loaded[i]->start, segments[i]->start);
    }
    // The first segment, with all 333 bytes done, loads as state 0, and the third, with 200 of 334
    // bytes done, loads as -1.
    EXPECT_EQ(loaded[0]->state, 0);
    EXPECT_EQ(loaded[2]->state, -1);
}

TEST_F(SegmentedBlockLog, RecordClaimsOnlySyncedBytes) {
    SegmentList segments = Three();
    std::unique_ptr<BlockLog> log;
    ASSERT_TRUE(CreateBlockLog(engine_, target_, segments, log));
    // Only syncedDone goes into the record, so the 300 written bytes load back as 120 and a resume
    // never trusts bytes that were not yet synced.
    segments[1]->done = 300;  // written, not yet synced
    segments[1]->syncedDone = 120;
    ASSERT_TRUE(UpdateBlockLog(*segments[1]));
    log->Close();
    EXPECT_EQ(Reload()[1]->done.load(), 120u);
}

// Each case damages a good log; the result must be refused, never partly trusted.
TEST_F(SegmentedBlockLog, RefusesDamagedOrForeignLogs) {
    SegmentList segments = Three();
    std::vector<BlockRecord> records;
    for (const auto& s : segments)
        records.push_back(RecordOfSegment(*s));
    const std::string good = EncodeBlockLog(records);
    ASSERT_TRUE(DecodeBlockLog(good));
    // Most patches land at fixed distances from the second record's offset, so its fields can be
    // damaged one at a time.
    const size_t second = records[1].recordOffset;

    auto patched = [&](size_t at, std::string bytes) {
        std::string image = good;
        image.replace(at, bytes.size(), bytes);
        return image;
    };
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    // The header and the first record's 44 fixed bytes are followed by 2000 bytes with no NUL, and
    // the payload size is corrected so that only the missing host terminator is wrong.
    std::string unterminated = good.substr(0, 8 + 44) + std::string(2000, 'x');
    unterminated.replace(0, 4, u32(static_cast<uint32_t>(unterminated.size() - 4)));
    const std::string trailing = good + "x";
    const struct {
        const char* name;
        std::string image;
    } cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 1)},
        {"payload size too large", patched(0, u32(static_cast<uint32_t>(good.size())))},
        {"payload size zero", patched(0, u32(0))},
        {"trailing bytes", trailing},
        {"no records", patched(4, u32(0))},
        {"more records than present", patched(4, u32(4))},
        {"huge record count", patched(4, u32(0xffffffff))},
        {"wrong record offset", patched(second + 16, u32(7))},
        {"state neither -1 nor 0", patched(second, u32(5))},
        {"finished with bytes left", patched(second, u32(0))},
        {"protocol https", patched(second + 4, u32(3))},
        {"done beyond length", patched(second + 36, u32(334))},
        {"range past 64 bits", patched(second + 20, std::string(8, '\xff'))},
        {"host without terminator", unterminated},
        {"port zero", patched(good.size() - 8, u32(0))},
        {"huge block size", patched(good.size() - 4, u32(0x7fffffff))},
    };
    // Each damaged image must fail both the in-memory decode and the load from disk, and a failed
    // load must leave the segment list empty instead of holding records read before the fault.
    for (const auto& c : cases) {
        EXPECT_FALSE(DecodeBlockLog(c.image)) << c.name;
        WriteFile(target_ + ".dat", c.image);
        SegmentList loaded;
        std::unique_ptr<BlockLog> log;
        EXPECT_FALSE(LoadBlockLog(engine_, target_, loaded, log)) << c.name;
        EXPECT_TRUE(loaded.empty()) << c.name;
    }
}

// The arguments are the segments, the file size they must cover end to end, and a size for the
// target file that no segment's start plus done may pass.
TEST_F(SegmentedBlockLog, LoadedSegmentsMustDivideThisFileExactly) {
    auto list = [](std::initializer_list<std::array<uint64_t, 3>> parts) {
        SegmentList segments;
        for (const auto& p : parts)
            segments.push_back(Segment(p[0], p[1], p[2], "h"));
        return segments;
    };
    // The segments cover 0-333, 333-666 and 666-1000 without a gap, and the furthest claimed byte
    // is 666 + 10 = 676, which a target of 676 bytes just allows.
    EXPECT_TRUE(SegmentsFitFile(list({{0, 333, 333}, {333, 333, 0}, {666, 334, 10}}), 1000, 676));
    EXPECT_FALSE(SegmentsFitFile(list({{0, 333, 0}, {333, 333, 0}, {666, 334, 0}}), 2000, 2000))
        << "a file of another size";
    EXPECT_FALSE(SegmentsFitFile(list({{0, 300, 0}, {333, 667, 0}}), 1000, 1000)) << "gap";
    EXPECT_FALSE(SegmentsFitFile(list({{0, 400, 0}, {333, 667, 0}}), 1000, 1000)) << "overlap";
    EXPECT_FALSE(SegmentsFitFile(list({{333, 667, 0}, {0, 333, 0}}), 1000, 1000)) << "order";
    EXPECT_FALSE(SegmentsFitFile(list({{0, 500, 0}, {500, 500, 200}}), 1000, 600))
        << "claims bytes the target does not hold";
}

}  // namespace
}  // namespace enqx
