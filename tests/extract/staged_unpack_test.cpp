// Unpacking while the package is written: blocks staged as their bytes arrive, committed only
// after the caller's verification, and nothing staged trusted unless it came from the final file.
#include "extract/staged_unpack.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "archive_fixture.h"
#include "block_package.h"
#include "extract/extract_archive.h"
#include "extract/seven_zip_callback.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::FileSet;
using test::ListTree;
using test::ReadFile;
using test::TempDir;
using test::TextData;

struct Progress : ISevenZipCallback {
    std::vector<uint64_t> totals, completed;
    void SetTotal(uint64_t total) override { totals.push_back(total); }
    void SetCompleted(const uint64_t* value) override { completed.push_back(*value); }
    void Reserved(void*) override {}
    void OnItemExtracted(const char16_t*) override {}
};

RangeFetch FetchFrom(const std::string& bytes) {
    return [bytes](uint64_t offset, uint64_t size) -> std::optional<std::string> {
        if (offset > bytes.size() || size > bytes.size() - offset)
            return std::nullopt;
        return bytes.substr(offset, size);
    };
}

void Append(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Waits (without a time limit that matters: a minute) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 600 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return condition();
}

class StagedUnpackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i)
            files_["d" + std::to_string(i % 3) + "/f" + std::to_string(i)] = TextData(150000, i);
        files_["empty"] = "";
        test::WriteSourceFolder(dir_ / "src", files_, {"folder/inside"});
        test::WriteBlockPackage(dir_ / "src", dir_ / "pkg.7z", 100000);
        bytes_ = ReadFile(dir_ / "pkg.7z");
        ahead_ = LearnPackageAhead(bytes_.size(), FetchFrom(bytes_));
        ASSERT_TRUE(ahead_);
        ASSERT_EQ(ahead_->layout.blocks.size(), 8u);
    }
    std::unique_ptr<StagedUnpack> Start(Progress* progress = nullptr, ConsoleSink console = {}) {
        return std::make_unique<StagedUnpack>(*ahead_, partial(), package(), staging(), 2, progress,
                                              std::move(console));
    }
    std::string partial() const { return dir_ / "enqx.7z.rj!"; }
    std::string package() const { return dir_ / "enqx.7z"; }
    std::string staging() const { return dir_ / "staging"; }
    std::string out() const { return dir_ / "out"; }

    TempDir dir_;
    FileSet files_;
    std::string bytes_;
    std::optional<PackageAhead> ahead_;
};

TEST_F(StagedUnpackTest, BlocksAreStagedAsTheirBytesArriveAndPlacedOnlyAtTheFinish) {
    Progress progress;
    auto unpack = Start(&progress);
    // The first half of the package: the blocks wholly in it are staged, nothing reaches the
    // output folder.
    const size_t half = bytes_.size() / 2;
    Append(partial(), bytes_.substr(0, half));
    size_t ready = 0;
    for (const ArchiveBlock& block : ahead_->layout.blocks)
        ready += block.packedEnd <= half ? 1 : 0;
    ASSERT_GE(ready, 2u);
    ASSERT_TRUE(Eventually([&] { return unpack->stagedBlocks() >= ready; }));
    EXPECT_EQ(unpack->stagedBlocks(), ready);
    EXPECT_FALSE(fs::exists(out()));

    Append(partial(), bytes_.substr(half));
    fs::rename(partial(), package());
    EXPECT_EQ(unpack->Finish(out(), nullptr), kExtractOk);
    EXPECT_EQ(ListTree(out()), ListTree(dir_ / "src"));
    for (const auto& [name, content] : files_)
        EXPECT_EQ(ReadFile(out() + "/" + name), content) << name;
    EXPECT_FALSE(fs::exists(staging()));

    uint64_t total = 0;
    for (const auto& [name, content] : files_)
        total += content.size();
    EXPECT_THAT(progress.totals, ::testing::ElementsAre(total));
    EXPECT_TRUE(std::is_sorted(progress.completed.begin(), progress.completed.end()));
    ASSERT_FALSE(progress.completed.empty());
    EXPECT_EQ(progress.completed.back(), total);
    EXPECT_EQ(std::count(progress.completed.begin(), progress.completed.end(), total), 1);
}

// The lines of the decoding threads and of the placing go to the hook given, and nothing to
// standard output.
TEST_F(StagedUnpackTest, ConsoleLinesGoToTheHookAndNothingToStandardOutput) {
    std::mutex lock;
    std::vector<std::string> lines;
    const ConsoleSink console = [&](ConsoleStream stream, std::string_view text) {
        std::lock_guard guard(lock);
        EXPECT_EQ(stream, ConsoleStream::Out);
        std::istringstream in{std::string(text)};
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    };
    ::testing::internal::CaptureStdout();
    auto unpack = Start(nullptr, console);
    Append(partial(), bytes_);
    fs::rename(partial(), package());
    const int result = unpack->Finish(out(), nullptr);
    unpack.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(result, kExtractOk);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Extracting  ", 0), 0u) << line;
    for (const auto& [name, content] : files_)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Extracting  " + name), 1) << name;
}

TEST_F(StagedUnpackTest, WhatWasStagedFromAReplacedFileIsDecodedAgain) {
    auto unpack = Start();
    Append(partial(), bytes_.substr(0, bytes_.size() / 2));
    ASSERT_TRUE(Eventually([&] { return unpack->stagedBlocks() >= 2; }));
    unpack->Stop();
    // Staged files spoiled behind its back, and the download started over in a new file: the
    // finish must not move what was staged from the old file.
    for (const auto& entry : fs::recursive_directory_iterator(staging())) {
        if (entry.is_regular_file())
            test::WriteFile(entry.path(), "spoiled");
    }
    ::unlink(partial().c_str());
    Append(package(), bytes_);
    EXPECT_EQ(unpack->Finish(out(), nullptr), kExtractOk);
    for (const auto& [name, content] : files_)
        EXPECT_EQ(ReadFile(out() + "/" + name), content) << name;
}

TEST_F(StagedUnpackTest, APackageThatIsNotTheOneFetchedAheadIsNeverCommitted) {
    // The last block damaged: its decoding fails at the finish and nothing gets a final name.
    {
        auto unpack = Start();
        std::string damaged = bytes_;
        const ArchiveBlock& last = ahead_->layout.blocks.back();
        damaged[(last.packedStart + last.packedEnd) / 2] ^= 0x55;
        Append(package(), damaged);
        EXPECT_EQ(unpack->Finish(out(), nullptr), kExtractFailed);
        unpack->Discard();
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_TRUE(!fs::exists(out()) || ListTree(out()).empty());
    }
    // Headers that differ from the ones fetched ahead (another release on the mirror).
    {
        ::unlink(package().c_str());
        auto unpack = Start();
        std::string other = bytes_;
        other[ahead_->known.back().first + 3] ^= 0x01;
        Append(package(), other);
        EXPECT_EQ(unpack->Finish(out(), nullptr), kExtractFailed);
        unpack->Discard();
        EXPECT_TRUE(!fs::exists(out()) || ListTree(out()).empty());
    }
}

TEST_F(StagedUnpackTest, AStopLeavesOnlyWholeStagedFilesAndARunAfterItStartsClean) {
    StopFlag stop{0};
    {
        auto unpack = Start();
        Append(partial(), bytes_.substr(0, bytes_.size() * 3 / 4));
        ASSERT_TRUE(Eventually([&] { return unpack->stagedBlocks() >= 1; }));
        unpack->Stop();  // as a pause or the end of the program does, maybe mid block
        for (const auto& entry : fs::recursive_directory_iterator(staging())) {
            if (!entry.is_regular_file())
                continue;
            const std::string name = fs::relative(entry.path(), staging()).string();
            ASSERT_TRUE(files_.count(name)) << name;  // no temporary file left
            EXPECT_EQ(ReadFile(entry.path()), files_.at(name)) << name;
        }
    }
    // The next run (the process started again) resumes the same partial file and trusts nothing
    // the stopped run staged: spoiled behind its back, those files never reach the output. (Its
    // own threads start staging at once, so a count of staged blocks would race with them.)
    for (const auto& entry : fs::recursive_directory_iterator(staging())) {
        if (entry.is_regular_file())
            test::WriteFile(entry.path(), "spoiled");
    }
    auto again = Start();
    Append(partial(), bytes_.substr(bytes_.size() * 3 / 4));
    fs::rename(partial(), package());
    EXPECT_EQ(again->Finish(out(), &stop), kExtractOk);
    EXPECT_EQ(ListTree(out()), ListTree(dir_ / "src"));
    for (const auto& [name, content] : files_)
        EXPECT_EQ(ReadFile(out() + "/" + name), content) << name;
}

// With block checking, a block whose bytes fail the check is never handed to a decoder: none of
// its files is staged, its bytes never count as unpacked, the hook hears of it once, and the
// finish fails rather than decode it. The same package with every block passing is placed whole.
TEST_F(StagedUnpackTest, ABlockThatFailsItsCheckIsNeverDecoded) {
    const size_t half = bytes_.size() / 2;
    size_t ready = 0;
    for (const ArchiveBlock& block : ahead_->layout.blocks)
        ready += block.packedEnd <= half ? 1 : 0;
    ASSERT_GE(ready, 2u);
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "block 1 refused" : "every block passes");
        fs::remove_all(out());
        fs::remove(partial());
        fs::remove(package());
        const size_t wrongBlock = 1;
        std::mutex lock;
        std::vector<size_t> checked, told;
        BlockChecking checking;
        checking.check = [&](size_t block, int fd) {
            EXPECT_GE(fd, 0);
            std::lock_guard guard(lock);
            checked.push_back(block);
            return !(refuse && block == wrongBlock);
        };
        checking.wrong = [&](size_t block) {
            std::lock_guard guard(lock);
            told.push_back(block);
        };
        Progress progress;
        auto unpack = std::make_unique<StagedUnpack>(*ahead_, partial(), package(), staging(), 2,
                                                     &progress, ConsoleSink{}, checking);
        Append(partial(), bytes_.substr(0, half));
        const size_t expected = refuse ? ready - 1 : ready;
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard guard(lock);
            return checked.size() >= ready && unpack->stagedBlocks() >= expected;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(unpack->stagedBlocks(), expected);
        {
            std::lock_guard guard(lock);
            EXPECT_EQ(told, refuse ? std::vector<size_t>{wrongBlock} : std::vector<size_t>{});
        }
        uint64_t wrongBytes = 0;
        for (size_t item : ahead_->layout.blocks[wrongBlock].items) {
            wrongBytes += ahead_->items[item].size;
            EXPECT_NE(fs::exists(staging() + "/" + ahead_->items[item].path), refuse)
                << ahead_->items[item].path;
        }
        uint64_t readyBytes = 0;
        for (const ArchiveBlock& block : ahead_->layout.blocks)
            readyBytes += block.packedEnd <= half ? block.unpackedSize : 0;
        if (refuse && !progress.completed.empty()) {
            EXPECT_LE(progress.completed.back(), readyBytes - wrongBytes);
        }

        Append(partial(), bytes_.substr(half));
        fs::rename(partial(), package());
        EXPECT_EQ(unpack->Finish(out(), nullptr), refuse ? kExtractFailed : kExtractOk);
        EXPECT_EQ(fs::exists(out()), !refuse);
        if (refuse) {
            std::lock_guard guard(lock);
            EXPECT_EQ(std::count(checked.begin(), checked.end(), wrongBlock), 1)
                << "a refused block is not read again from the same file";
        }
        unpack->Discard();
    }
}

TEST(PackageAhead, NeedsRangesUsableHeadersAndSeveralBlocks) {
    TempDir dir;
    FileSet files;
    for (int i = 0; i < 6; ++i)
        files["f" + std::to_string(i)] = TextData(60000, i);
    test::WriteSourceFolder(dir / "src", files);
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 -ms=50k ../blocks.7z ."));
    ASSERT_TRUE(test::Run7zz(dir / "src", "a -mx=1 ../solid.7z ."));
    const std::string blocks = ReadFile(dir / "blocks.7z");
    // 7zz's packed end header is fetched ahead too.
    const auto ahead = LearnPackageAhead(blocks.size(), FetchFrom(blocks));
    ASSERT_TRUE(ahead);
    EXPECT_EQ(ahead->layout.blocks.size(), 6u);
    EXPECT_EQ(ahead->items.size(), 6u);
    EXPECT_EQ(ahead->known.size(), 3u);  // signature header, end header, its packed bytes

    const RangeFetch ignoring = [](uint64_t, uint64_t) { return std::nullopt; };
    EXPECT_FALSE(LearnPackageAhead(blocks.size(), ignoring));
    const std::string solid = ReadFile(dir / "solid.7z");
    EXPECT_FALSE(LearnPackageAhead(solid.size(), FetchFrom(solid)));
    // A length that does not hold the header the start names.
    EXPECT_FALSE(LearnPackageAhead(blocks.size() - 1, FetchFrom(blocks)));
}

// A package written in any order (several connections at once) into a file of its whole length:
// a block is decoded as soon as the record of present ranges holds all of its bytes, a block with
// a gap in it never, and the file's length says nothing.
TEST_F(StagedUnpackTest, BlocksOfAFileWrittenInAnyOrderAreStagedAsTheirRangesComplete) {
    const auto present = std::make_shared<PresentRanges>();
    {
        const int fd = ::open(partial().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes_.size())), 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        present->Claim(st.st_dev, st.st_ino);
        ::close(fd);
    }
    auto unpack = std::make_unique<StagedUnpack>(*ahead_, partial(), package(), staging(), 2,
                                                 nullptr, ConsoleSink{}, BlockChecking{}, present);
    auto write = [&](uint64_t first, uint64_t end) {
        const int fd = ::open(partial().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes_.data() + first, end - first, static_cast<off_t>(first)),
                  static_cast<ssize_t>(end - first));
        ::close(fd);
        present->Add(first, end);
    };
    const auto& blocks = ahead_->layout.blocks;
    // The last block first, then the middle one, and all but one byte of the first.
    write(blocks.back().packedStart, blocks.back().packedEnd);
    ASSERT_TRUE(Eventually([&] { return unpack->stagedBlocks() >= 1; }));
    write(blocks[4].packedStart, blocks[4].packedEnd);
    write(blocks[0].packedStart, blocks[0].packedEnd - 1);
    ASSERT_TRUE(Eventually([&] { return unpack->stagedBlocks() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(unpack->stagedBlocks(), 2u) << "a block with a gap was taken";

    write(0, bytes_.size());
    fs::rename(partial(), package());
    EXPECT_EQ(unpack->Finish(out(), nullptr), kExtractOk);
    for (const auto& [name, content] : files_)
        EXPECT_EQ(ReadFile(out() + "/" + name), content) << name;
}

}  // namespace
}  // namespace enqx
