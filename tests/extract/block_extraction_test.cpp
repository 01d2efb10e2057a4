// Packages in several solid blocks: decoded on several threads at once, stopped from another
// thread, and damaged in every way the item-by-item path knows, with the same results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "archive_fixture.h"
#include "block_package.h"
#include "extract/block_extraction.h"
#include "extract/block_layout.h"
#include "extract/extract_archive.h"
#include "extract/seven_zip_callback.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::FileSet;
using test::ListTree;
using test::RandomData;
using test::ReadFile;
using test::TempDir;
using test::TextData;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Test sink that records every callback; `thread` is captured when the log is built, so
// `otherThread` turns true, and stays true through `|=`, as soon as SetCompleted or
// OnItemExtracted runs on any other thread. SetTotal only records its value.
struct ProgressLog : ISevenZipCallback {
    std::vector<uint64_t> totals;
    std::vector<uint64_t> completed;
    std::vector<std::string> items;
    std::thread::id thread = std::this_thread::get_id();
    bool otherThread = false;
    void SetTotal(uint64_t total) override { totals.push_back(total); }
    void SetCompleted(const uint64_t* value) override {
        otherThread |= std::this_thread::get_id() != thread;
        completed.push_back(*value);
    }
    void Reserved(void*) override {}
    void OnItemExtracted(const char16_t* path) override {
        otherThread |= std::this_thread::get_id() != thread;
        items.push_back(Utf16ToUtf8(path));
    }
};

// Stdout is captured and thrown away around ExtractArchive so its printing stays out of the test
// output; the extraction's result code is passed back unchanged. A `threads` of 0 is passed
// through as it is.
int Extract(const std::string& out, const std::string& archive, unsigned threads,
            ISevenZipCallback* progress = nullptr, const StopFlag* stop = nullptr) {
    ::testing::internal::CaptureStdout();
    const int result =
        ExtractArchive(out.c_str(), archive.c_str(), progress, {.stop = stop, .threads = threads});
    ::testing::internal::GetCapturedStdout();
    return result;
}

// Every file below `out` is one of `files` with its whole content, and no temporary file is left.
void ExpectOnlyCompleteFiles(const std::string& out, const FileSet& files,
                             const std::string& context) {
    // A refused extraction may create no output folder at all, which passes.
    if (!fs::exists(out))
        return;
    for (const std::string& name : ListTree(out)) {
        // ListTree marks folders with a trailing slash; they have no content to compare.
        if (name.ends_with("/"))
            continue;
        const auto source = files.find(name);
        // An ASSERT here returns only from this helper, so a file that isn't in `files` ends the
        // check of the remaining ones.
        ASSERT_NE(source, files.end()) << context << ": " << name;
        EXPECT_EQ(ReadFile(out + "/" + name), source->second) << context << ": " << name;
    }
}

// Counts the blocks that are not stored, i.e. the ones a thread has to decode; an unreadable
// layout gives 0, because the loop condition tests `layout` first.
size_t DecodedBlocks(const std::string& archive) {
    const auto layout = ReadBlockLayout(archive);
    size_t blocks = 0;
    for (size_t b = 0; layout && b < layout->blocks.size(); ++b)
        blocks += layout->blocks[b].stored ? 0 : 1;
    return blocks;
}

// A game-like folder of about 1.6 MB: text, stored data, nested and empty items, modes.
FileSet GameFiles() {
    FileSet files;
    // The text files grow by 9000 bytes each, from 40000 bytes (i = 0) to 139000 bytes (i = 11).
    for (int i = 0; i < 12; ++i)
        files["text/t" + std::to_string(i) + ".txt"] = TextData(40000 + 9000 * i, i);
    files["data/big.bin"] = RandomData(300000, 99);
    files["data/empty.dat"] = "";
    files["run.sh"] = "#!/bin/sh\n";
    files["readme"] = TextData(500000, 77);
    return files;
}

TEST(BlockLayout, ListsTheItemsOfEachBlockAndTheirDictionary) {
    TempDir dir;
    test::WriteSourceFolder(
        dir / "src",
        {{"a", TextData(300000, 1)}, {"b", TextData(10, 2)}, {"c", ""}, {"d", TextData(300000, 3)}},
        {"e"});
    // Items are numbered in path order: a = 0, b = 1, c = 2, d = 3, e = 4, which is what the block
    // item lists below refer to.
    test::WriteBlockPackage(dir / "src", dir / "pkg.7z", 250000);
    const auto layout = ReadBlockLayout(dir / "pkg.7z");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->itemCount, 5u);
    ASSERT_EQ(layout->blocks.size(), 3u);  // a | b | d: c and e hold no data
    EXPECT_THAT(layout->blocks[0].items, ElementsAre(0));
    EXPECT_THAT(layout->blocks[1].items, ElementsAre(1));
    EXPECT_THAT(layout->blocks[2].items, ElementsAre(3));
    EXPECT_EQ(layout->blocks[0].memory, 384u << 10);  // the block's size, rounded up
    EXPECT_EQ(layout->blocks[1].memory, 64u << 10);
    EXPECT_EQ(layout->blocks[2].unpackedSize, 300000u);
    EXPECT_FALSE(layout->blocks[0].stored);
    // One LZMA2 coder each, with the items' sizes and CRCs that the direct decoding checks.
    EXPECT_EQ(layout->blocks[0].lzma2Dictionary, 0x0Du);  // 384 KiB
    EXPECT_THAT(layout->blocks[1].itemSizes, ElementsAre(10u));
    EXPECT_THAT(
        layout->blocks[1].itemCrcs,
        ElementsAre(lzma_crc32(reinterpret_cast<const uint8_t*>(TextData(10, 2).data()), 10, 0)));
    // The packed bytes follow one another from the signature header to the end header.
    const std::string bytes = ReadFile(dir / "pkg.7z");
    // The end header starts after the 32-byte signature header, at the 64-bit little-endian offset
    // stored in bytes 12 to 19.
    uint64_t headerAt = 32;
    for (int i = 0; i < 8; ++i)
        headerAt += uint64_t{static_cast<unsigned char>(bytes[12 + i])} << (8 * i);
    EXPECT_EQ(layout->blocks[0].packedStart, 32u);
    // Neighbouring blocks must meet exactly, with no gap and no overlap between their packed
    // streams.
    for (size_t b = 0; b + 1 < layout->blocks.size(); ++b) {
        EXPECT_LT(layout->blocks[b].packedStart, layout->blocks[b].packedEnd);
        EXPECT_EQ(layout->blocks[b].packedEnd, layout->blocks[b + 1].packedStart);
    }
    EXPECT_EQ(layout->blocks.back().packedEnd, headerAt);

    // 7zz packs its end header with LZMA by default; both forms give the same layout.
    for (const char* made : {"a -ms=1f ../packed-header.7z a b c d e",
                             "a -ms=1f -mhc=off ../plain-header.7z a b c d e"}) {
        SCOPED_TRACE(made);
        ASSERT_TRUE(test::Run7zz(dir / "src", made));
        // The archive name is the text after "../" up to the next space; for example
        // "../packed-header.7z a b c d e" gives "packed-header.7z".
        const std::string name = std::string(made).substr(std::string(made).find("../") + 3);
        const auto read = ReadBlockLayout(dir / name.substr(0, name.find(' ')));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->itemCount, 5u);
        ASSERT_EQ(read->blocks.size(), 3u);
        // Only the item sizes and CRCs are compared with the release writer's layout, because
        // these depend on the files alone and not on the packer.
        for (size_t block = 0; block < 3; ++block) {
            EXPECT_EQ(read->blocks[block].itemSizes, layout->blocks[block].itemSizes);
            EXPECT_EQ(read->blocks[block].itemCrcs, layout->blocks[block].itemCrcs);
        }
    }
}

TEST(BlockLayout, PackedEndHeadersOf7zzAreDecodedSafely) {
    TempDir dir;
    FileSet files;
    for (int i = 0; i < 40; ++i)
        files["f" + std::to_string(i)] = TextData(3000 + 100 * i, i);
    test::WriteSourceFolder(dir / "src", files);
    // `-ms=1f` limits each solid block to one file, so the 40 files give the 40 blocks checked
    // below.
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -ms=1f ../lzma.7z ."));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -ms=1f -m0=LZMA2 ../lzma2.7z ."));
    for (const char* name : {"lzma.7z", "lzma2.7z"}) {
        SCOPED_TRACE(name);
        const auto layout = ReadBlockLayout(dir / name);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->blocks.size(), 40u);
    }

    // Every truncation or changed byte of the encoded header and of the packed bytes it names
    // is refused or read within bounds (the sanitizers watch), never trusted past its CRC.
    const std::string bytes = ReadFile(dir / "lzma.7z");
    // Bytes 12 to 19 hold the end header's offset and bytes 20 to 27 its size, both as 64-bit
    // little-endian values; the offset is counted from the end of the 32-byte signature header.
    uint64_t offset = 0, size = 0;
    for (int i = 0; i < 8; ++i) {
        offset |= uint64_t{static_cast<unsigned char>(bytes[12 + i])} << (8 * i);
        size |= uint64_t{static_cast<unsigned char>(bytes[20 + i])} << (8 * i);
    }
    const std::string header = bytes.substr(32 + offset, size);
    ASSERT_EQ(static_cast<unsigned char>(header[0]), 0x17);
    // Offsets given to the reader are counted from byte 32. Checking `at` first and then `count`
    // against what remains avoids the overflow that `at + count` could hit. Any range that runs
    // past the file is refused.
    const ArchiveBytesReader readAt = [&](uint64_t at, uint8_t* out, size_t count) {
        if (at > bytes.size() - 32 || count > bytes.size() - 32 - at)
            return false;
        std::memcpy(out, bytes.data() + 32 + at, count);
        return true;
    };
    auto decode = [&](const std::string& h, const ArchiveBytesReader& reader) {
        return DecodeEncodedHeader(reinterpret_cast<const uint8_t*>(h.data()), h.size(), reader);
    };
    ASSERT_TRUE(decode(header, readAt));
    // Every strict prefix must be refused, the empty one included.
    for (size_t cut = 0; cut < header.size(); ++cut)
        EXPECT_FALSE(decode(header.substr(0, cut), readAt)) << cut;
    // The first byte is left as it is. Results are ignored: only reads out of bounds, which the
    // sanitizers report, would fail this loop.
    for (size_t at = 1; at < header.size(); ++at) {
        for (uint8_t change : {0x01, 0x80, 0xFF}) {
            std::string damaged = header;
            damaged[at] = static_cast<char>(damaged[at] ^ change);
            decode(damaged, readAt);
        }
    }
    // The packed header bytes damaged: the CRC (or the decoder) refuses them.
    const size_t packedAt = 32 + offset - 40;
    for (size_t at = packedAt; at < 32 + offset; at += 3) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
        // Reads from this iteration's damaged copy, with the same bounds as `readAt`.
        const ArchiveBytesReader damagedRead = [&](uint64_t from, uint8_t* out, size_t count) {
            if (from > damaged.size() - 32 || count > damaged.size() - 32 - from)
                return false;
            std::memcpy(out, damaged.data() + 32 + from, count);
            return true;
        };
        const auto plain = decode(header, damagedRead);
        // A decode that still succeeds is accepted only if it matches the undamaged result.
        if (plain) {
            EXPECT_EQ(*plain, *decode(header, readAt)) << at;  // a byte outside the packed header
        }
    }
}

TEST(BlockExtraction, PackagesOf7zzInManyBlocksDecodeOnEveryThreadCount) {
    TempDir dir;
    const FileSet files = GameFiles();
    test::WriteSourceFolder(dir / "src", files, {"saves/empty"});
    // Blocks of about 200 kB, the end header packed as 7zz does by default; and one block. The
    // LZMA2 blocks are decoded straight from their bytes; blocks of LZMA, or of a filter before
    // LZMA2, through libarchive.
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 -ms=200k ../blocks.7z ."));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 ../solid.7z ."));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 -ms=200k -m0=LZMA ../lzma.7z ."));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 -ms=200k -mf=Delta:4 ../delta.7z ."));
    // Blocks many times their dictionary: the decoder's ring dictionary wraps around.
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 -m0=LZMA2:d=64k -ms=1m ../ring.7z ."));
    const auto ring = ReadBlockLayout(dir / "ring.7z");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(std::any_of(ring->blocks.begin(), ring->blocks.end(), [](const ArchiveBlock& b) {
        return b.lzma2Dictionary && b.unpackedSize > 4 * b.memory;
    }));
    // The counts are lower bounds because 7zz chooses where its blocks are cut.
    EXPECT_GE(DecodedBlocks(dir / "blocks.7z"), 6u);
    EXPECT_EQ(DecodedBlocks(dir / "solid.7z"), 1u);
    EXPECT_GE(DecodedBlocks(dir / "lzma.7z"), 6u);
    EXPECT_GE(DecodedBlocks(dir / "delta.7z"), 6u);
    for (const char* name : {"blocks.7z", "solid.7z", "lzma.7z", "delta.7z", "ring.7z"}) {
        for (unsigned threads : {1u, 3u}) {
            // Each run gets its own folder, for example "blocks.7z3" for three threads.
            const std::string out = dir / (name + std::to_string(threads));
            ASSERT_EQ(Extract(out, dir / name, threads), kExtractOk) << name << threads;
            EXPECT_EQ(ListTree(out), ListTree(dir / "src")) << name << threads;
            ExpectOnlyCompleteFiles(out, files, name);
        }
    }
}

TEST(BlockLayout, AnyTruncationOrChangedByteOfTheHeaderIsReadSafely) {
    TempDir dir;
    test::WriteSourceFolder(dir / "src", {{"a", TextData(3000, 1)}, {"b", "b"}, {"c", ""}}, {"d"});
    // A block size of 1 puts each item that holds data into a block of its own.
    test::WriteBlockPackage(dir / "src", dir / "pkg.7z", 1);
    const std::string bytes = ReadFile(dir / "pkg.7z");
    uint64_t packed = 0;
    for (int i = 0; i < 8; ++i)
        packed |= uint64_t{static_cast<unsigned char>(bytes[12 + i])} << (8 * i);
    // The end header runs from its offset to the end of the file and is parsed here as it is,
    // without decoding.
    const std::string header = bytes.substr(32 + packed);
    auto parse = [](const std::string& h) {
        return ParseBlockLayout(reinterpret_cast<const uint8_t*>(h.data()), h.size());
    };
    ASSERT_TRUE(parse(header));
    for (size_t size = 0; size < header.size(); ++size)
        EXPECT_FALSE(parse(header.substr(0, size))) << size;
    for (size_t at = 0; at < header.size(); ++at) {
        for (uint8_t change : {0x01, 0x80, 0xFF}) {
            std::string damaged = header;
            damaged[at] = static_cast<char>(damaged[at] ^ change);
            const auto layout = parse(damaged);  // under the sanitizers: no read out of bounds
            // A layout that a damaged header still yields may name only items that exist.
            if (layout) {
                for (const ArchiveBlock& block : layout->blocks) {
                    for (size_t item : block.items)
                        EXPECT_LT(item, layout->itemCount);
                }
            }
        }
    }
}

TEST(BlockExtraction, ThreadsFollowCoresBlocksAndTheMemoryBudget) {
    // Builds layouts that set only each block's memory and stored flag, which is all the thread
    // count is derived from here.
    auto layout = [](std::vector<std::pair<uint64_t, bool>> blocks) {
        BlockLayout l;
        for (const auto& [memory, stored] : blocks) {
            ArchiveBlock block;
            block.memory = memory;
            block.stored = stored;
            l.blocks.push_back(block);
        }
        return l;
    };
    constexpr uint64_t MiB = 1 << 20;
    const struct {
        BlockLayout layout;
        unsigned asked, threads;
    } cases[] = {
        {layout({{8 * MiB, false}, {8 * MiB, false}, {8 * MiB, false}}), 8, 3},
        {layout({{8 * MiB, false}, {8 * MiB, false}, {8 * MiB, false}}), 2, 2},
        {layout({{0, true}, {0, true}, {8 * MiB, false}}), 8, 1},  // stored blocks are copied
        {layout({{300 * MiB, false}, {300 * MiB, false}, {8 * MiB, false}, {8, false}}), 8, 3},
        {layout({{600 * MiB, false}, {8 * MiB, false}}), 8, 1},
        {layout({{8 * MiB, false}}), 8, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlockDecodingThreads(c.layout, c.asked), c.threads);
    // Even with 0 threads asked, at least one is used.
    EXPECT_GE(BlockDecodingThreads(cases[0].layout, 0), 1u);

    // Blocks that declare 700 MiB each decode one after the other, and correctly.
    TempDir dir;
    const std::string first = TextData(50000, 1), second = TextData(60000, 2);
    // Two blocks, each declaring 700u << 20 = 700 MiB; their files are named b0-0.bin and
    // b1-0.bin.
    test::AssembleArchive(dir / "pkg.7z",
                          {{first, {50000}, 700u << 20}, {second, {60000}, 700u << 20}});
    const auto read = ReadBlockLayout(dir / "pkg.7z");
    ASSERT_TRUE(read);
    EXPECT_EQ(BlockDecodingThreads(*read, 4), 1u);
    EXPECT_EQ(Extract(dir / "out", dir / "pkg.7z", 4), kExtractOk);
    // The second block's file is checked, since it is the one decoded after the first.
    EXPECT_EQ(ReadFile(dir / "out/b1-0.bin"), second);
}

TEST(BlockExtraction, EveryThreadCountWritesTheSameTreeWithOneGrowingProgress) {
    TempDir dir;
    const FileSet files = GameFiles();
    test::WriteSourceFolder(dir / "src", files, {"saves/empty"});
    ::chmod((dir / "src/run.sh").c_str(), 0755);
    ::chmod((dir / "src/readme").c_str(), 0444);
    test::WriteBlockPackage(dir / "src", dir / "pkg.7z", 200000);
    ASSERT_GE(DecodedBlocks(dir / "pkg.7z"), 6u);
    uint64_t total = 0;
    // Folders add nothing; the total is the sum of the file contents.
    for (const auto& [name, content] : files)
        total += content.size();

    for (unsigned threads : {1u, 2u, 5u}) {
        const std::string out = dir / ("out" + std::to_string(threads));
        ProgressLog progress;
        ASSERT_EQ(Extract(out, dir / "pkg.7z", threads, &progress), kExtractOk) << threads;
        EXPECT_EQ(ListTree(out), ListTree(dir / "src")) << threads;
        ExpectOnlyCompleteFiles(out, files, std::to_string(threads));
        struct stat st {};
        ASSERT_EQ(::stat((out + "/run.sh").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        ASSERT_EQ(::stat((out + "/readme").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u);

        // SetTotal is called exactly once, with every file byte, whatever the thread count.
        EXPECT_THAT(progress.totals, ElementsAre(total));
        ASSERT_FALSE(progress.completed.empty());
        // Reports from several decoding threads must still arrive in order, never going backwards.
        EXPECT_TRUE(std::is_sorted(progress.completed.begin(), progress.completed.end()));
        EXPECT_EQ(progress.completed.back(), total);
        // One OnItemExtracted for each entry of the tree, folders included.
        EXPECT_EQ(progress.items.size(), ListTree(dir / "src").size()) << threads;
        EXPECT_FALSE(progress.otherThread) << "every callback on the caller's thread";
    }
}

// A sink that, once the extraction has written something, has another thread raise the stop
// flag, as the installer's quit does.
struct StoppingProgress : ProgressLog {
    // The stopper thread starts as soon as it is constructed; because it is declared last, `flag`,
    // `lock`, `started` and `written` are already initialised when its lambda first uses them.
    StopFlag flag{0};
    std::mutex lock;
    std::condition_variable started;
    bool written = false;
    std::thread stopper{[this] {
        std::unique_lock guard(lock);
        // The predicate form of wait keeps a spurious wakeup from raising the flag before anything
        // has been written.
        started.wait(guard, [this] { return written; });
        flag.store(1);
    }};
    // Setting `written` here lets the stopper finish even if SetCompleted was never called;
    // without it, join would wait forever.
    ~StoppingProgress() override {
        {
            std::lock_guard guard(lock);
            written = true;  // also when nothing was written
        }
        started.notify_all();
        stopper.join();
    }
    // The value is recorded before the stopper is woken. The extraction keeps running while the
    // other thread raises the flag.
    void SetCompleted(const uint64_t* value) override {
        ProgressLog::SetCompleted(value);
        std::lock_guard guard(lock);
        written = true;
        started.notify_all();
    }
};

TEST(BlockExtraction, AStopFromAnotherThreadEndsItAndLeavesOnlyCompleteFiles) {
    TempDir dir;
    FileSet files;
    for (int i = 0; i < 6; ++i)
        files["f" + std::to_string(i) + ".txt"] = TextData(3 << 20, i);
    test::WriteSourceFolder(dir / "src", files);
    test::WriteBlockPackage(dir / "src", dir / "blocks.7z", 1);
    test::WriteBlockPackage(dir / "src", dir / "solid.7z", UINT64_MAX);
    ASSERT_EQ(DecodedBlocks(dir / "blocks.7z"), 6u);

    for (const char* name : {"blocks.7z", "solid.7z"}) {
        const std::string out = dir / (std::string("out-") + name);
        StoppingProgress progress;
        // A thread count of 0 is passed, and the stop must turn the result into kExtractFailed.
        EXPECT_EQ(Extract(out, dir / name, 0, &progress, &progress.flag), kExtractFailed) << name;
        ASSERT_FALSE(progress.completed.empty()) << name;
        // The last progress is below the total, so the stop came before the end.
        EXPECT_LT(progress.completed.back(), progress.totals.at(0)) << name;
        ExpectOnlyCompleteFiles(out, files, name);
        // At least one source file was never written.
        EXPECT_LT(ListTree(out).size(), files.size()) << name;
    }
}

TEST(BlockExtraction, DamagedAndUnsafePackagesGiveTheOneThreadResultAndNoPartialFile) {
    TempDir dir;
    const FileSet files = {{"a.txt", TextData(200000, 1)},
                           {"b.bin", RandomData(200000, 2)},
                           {"c.txt", TextData(200000, 3)},
                           {"d.txt", TextData(200000, 4)}};
    test::WriteSourceFolder(dir / "src", files);
    test::WriteBlockPackage(dir / "src", dir / "good.7z", 1);
    const std::string good = ReadFile(dir / "good.7z");
    // b.bin is random data, so it sits in the archive as it is, and its bytes can be found and
    // changed there.
    const std::string random = files.at("b.bin");
    const std::string first = TextData(150000, 5), second = TextData(150000, 6);
    // In the failing case a written b1-1.bin could not match this 20000-byte piece, so that file
    // must not appear at all.
    const FileSet assembled = {{"b0-0.bin", first},
                               {"b1-0.bin", second.substr(0, 100000)},
                               {"b1-1.bin", second.substr(100000, 20000)}};
    // Items stored under the paths given, each in a block of its own.
    auto unsafe = [&](const std::string& storedPath) {
        return [&, storedPath](const std::string& path) {
            test::WriteBlockPackage({{"a.txt", dir / "src/a.txt", false},
                                     {storedPath, dir / "src/c.txt", false},
                                     {"d.txt", dir / "src/d.txt", false}},
                                    path, 1);
        };
    };

    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        // A reference is enough: every FileSet named in the cases outlives the loop.
        const FileSet& files;  // what may be written
        int result;
        bool refused;  // before anything is written
    };
    const Case cases[] = {
        {"crc error in a later block",
         [&](const std::string& path) {
             std::string bytes = good;
             // Finds 64 bytes taken from offset 100000 of b.bin inside the archive and flips one
             // bit 10 bytes into them; the block still decodes, but its CRC no longer matches.
             bytes[bytes.find(random.substr(100000, 64)) + 10] ^= 0x20;
             test::WriteFile(path, bytes);
         },
         files, kExtractFailed, false},
        {"damaged compressed data",
         [&](const std::string& path) {
             std::string bytes = good;
             const auto layout = ReadBlockLayout(dir / "good.7z");
             ASSERT_TRUE(layout);
             const ArchiveBlock& text = layout->blocks.front();  // a.txt, packed by LZMA
             // Every 997th byte of a.txt's packed stream is changed, starting 40 bytes in.
             for (uint64_t at = text.packedStart + 40; at < text.packedEnd; at += 997)
                 bytes[at] ^= 0x5A;
             test::WriteFile(path, bytes);
         },
         files, kExtractFailed, false},
        {"truncated",
         [&](const std::string& path) { test::WriteFile(path, good.substr(0, good.size() - 40)); },
         files, kExtractFailed, true},
        {"a block claims more output than its data",
         [&](const std::string& path) {
             // The second block holds 150000 bytes but claims 100000 + 80000 = 180000 bytes of
             // output.
             test::AssembleArchive(path, {{first, {150000}}, {second, {100000, 80000}}});
         },
         assembled, kExtractFailed, false},
        {"a block holds more data than its items",
         [&](const std::string& path) {
             // This time 120000 of the 150000 bytes are claimed; the remaining 30000 are not
             // written, and the extraction succeeds.
             test::AssembleArchive(path, {{first, {150000}}, {second, {100000, 20000}}});
         },
         assembled, kExtractOk, false},
        {"parent path", unsafe("../outside/up.txt"), files, kExtractFailed, true},
        {"inner parent path", unsafe("sub/../../outside/up.txt"), files, kExtractFailed, true},
        {"absolute path", unsafe(dir / "outside/abs.txt"), files, kExtractFailed, true},
        {"link",
         [&](const std::string& path) {
             fs::create_directories(dir / "ln");
             test::WriteFile(dir / "ln/a.txt", files.at("a.txt"));
             // The link points out of the folder; `-snl` stores it as a link rather than as the
             // file it points to.
             fs::create_symlink("../outside", dir / "ln/link");
             ASSERT_TRUE(
                 test::Run7zz(dir / "ln", "a -snl -ms=1f -mhc=off " + path + " a.txt link"));
         },
         files, kExtractFailed, true},
        {"encrypted",
         [&](const std::string& path) {
             ASSERT_TRUE(test::Run7zz(dir / "src",
                                      "a -pSECRET -ms=1f -mhc=off " + path + " a.txt b.bin c.txt"));
         },
         files, kExtractFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = dir / "case.7z";
        // 7zz's "a" command adds to an archive that already exists, so the previous case's archive
        // is removed first.
        fs::remove(archive);
        c.make(archive);
        // Every package but the truncated one is in blocks that the threads would share out.
        EXPECT_EQ(DecodedBlocks(archive) >= 2, c.name != std::string("truncated"));
        EXPECT_EQ(Extract(dir / "out1", archive, 1), c.result);
        // Four threads must give the same result code as one.
        EXPECT_EQ(Extract(dir / "out4", archive, 4), c.result);
        for (const char* out : {"out1", "out4"}) {
            ExpectOnlyCompleteFiles(dir / out, c.files, c.name);
            // A refused package may create the output folder, but it must leave that folder empty.
            if (c.refused && fs::exists(dir / out)) {
                EXPECT_THAT(ListTree(dir / out), IsEmpty()) << out;
            }
            // Each case starts from empty output folders.
            fs::remove_all(dir / out);
        }
        // No path case may have written anything outside the output folder.
        EXPECT_FALSE(fs::exists(dir / "outside"));
    }
}

}  // namespace
}  // namespace enqx
