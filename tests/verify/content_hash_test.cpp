// The hash computed while a file is written, against the hash of the finished file.
#include "verify/content_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/prefix_feed.h"
#include "support/temp_dir.h"
#include "verify/file_hash.h"

namespace enqx {
namespace {

using test::TempDir;

std::string Pattern(size_t size, unsigned seed = 1) {
    std::string content(size, '\0');
    std::mt19937 random(seed);
    for (char& c : content)
        c = static_cast<char>(random());  // high bytes too, for the tail's sign extension
    return content;
}

const uint8_t* Bytes(const std::string& s, size_t at = 0) {
    return reinterpret_cast<const uint8_t*>(s.data()) + at;
}

// A sink that hashes what it is given and keeps the result the finished file gets.
class HashingSink : public ContentSink {
  public:
    explicit HashingSink(uint64_t length) : hasher(length) {}
    void Update(const uint8_t* data, size_t size) override { hasher.Update(data, size); }
    void Complete(const std::string&) override {}
    CheckListHasher hasher;
};

TEST(ContentHash, ResumedAndPiecewiseInputGivesTheFilesHash) {
    // Lengths around the 64 KiB block and 4-byte group; a kept prefix (a resumed download, read
    // back from the partial file) ending anywhere, then the rest in pieces of any size.
    const size_t lengths[] = {0, 1, 3, 4, 65535, 65536, 65537, 3 * 65536 + 5};
    const size_t keptPoints[] = {0, 1, 2, 4, 65535, 65536, 65537, 131072};
    const size_t pieces[] = {1, 7, 16384, 65536, 100000};
    for (size_t length : lengths) {
        const std::string content = Pattern(length, static_cast<unsigned>(length));
        TempDir dir;
        test::WriteFile(dir / "f", content);
        const uint32_t expected = ComputeFileHash(dir / "f");
        for (size_t kept : keptPoints) {
            kept = std::min(kept, length);
            const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            for (size_t piece : pieces) {
                SCOPED_TRACE(testing::Message()
                             << "length " << length << " kept " << kept << " piece " << piece);
                HashingSink sink(length);
                ASSERT_TRUE(FeedFilePrefix(sink, fd, kept));
                for (size_t at = kept; at < length; at += piece)
                    sink.Update(Bytes(content, at), std::min(piece, length - at));
                EXPECT_EQ(sink.hasher.Result(), expected);
            }
            ::close(fd);
        }
    }
}

TEST(ContentHash, NoResultUnlessExactlyTheLengthWasGiven) {
    const std::string content = Pattern(70000);
    CheckListHasher shorter(content.size());
    shorter.Update(Bytes(content), content.size() - 1);
    EXPECT_FALSE(shorter.Result());

    CheckListHasher longer(content.size() - 1);
    longer.Update(Bytes(content), content.size());
    EXPECT_FALSE(longer.Result());
    // Nothing brings a hasher back once it has been given too much.
    CheckListHasher over(4);
    over.Update(Bytes(content), 5);
    over.Update(Bytes(content), 0);
    EXPECT_FALSE(over.Result());
}

TEST(ContentHash, SegmentsWrittenInAnyOrderAreHashedInOrder) {
    // A file written as segments (each in a few pieces) in several orders, with some bytes kept
    // from an earlier run: the feed reads back what arrived past a gap once the gap is filled.
    const size_t length = 5 * 65536 + 321;
    const std::string content = Pattern(length, 7);
    TempDir dir;
    test::WriteFile(dir / "f", content);
    const uint32_t expected = ComputeFileHash(dir / "f");
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    struct Piece {
        size_t offset, size;
        bool kept;  // on disk from an earlier run: no data given
    };
    std::vector<Piece> inOrder;
    const size_t segment = length / 4 + 1;
    for (size_t s = 0; s < length; s += segment) {
        const size_t end = std::min(length, s + segment);
        for (size_t at = s; at < end; at += 30000)
            inOrder.push_back({at, std::min<size_t>(30000, end - at), false});
    }
    std::vector<std::vector<Piece>> orders = {inOrder, {inOrder.rbegin(), inOrder.rend()}};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::vector<Piece> shuffled = inOrder;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
        shuffled[seed % shuffled.size()].kept = true;
        orders.push_back(shuffled);
    }
    // Pieces that overlap what has been given already (a segment refetched in part).
    std::vector<Piece> overlapping = inOrder;
    overlapping.insert(overlapping.begin() + 3, {10, 70000, false});
    overlapping.push_back({0, length, true});
    orders.push_back(overlapping);

    for (size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE(testing::Message() << "order " << o);
        HashingSink sink(length);
        PrefixFeed feed(sink, fd);
        for (const Piece& p : orders[o])
            ASSERT_TRUE(
                feed.Written(p.offset, p.kept ? nullptr : Bytes(content, p.offset), p.size));
        EXPECT_EQ(feed.given(), length);
        EXPECT_EQ(sink.hasher.Result(), expected);
    }
    ::close(fd);
}

TEST(ContentHash, NotesHoldOnlyForTheFileThatWasWritten) {
    TempDir dir;
    const std::string path = dir / "enqx.7z";
    test::WriteFile(path, "content");
    ContentNotes notes;
    notes.Remember(path, {0x1234});
    ASSERT_TRUE(notes.Recall(path));
    EXPECT_EQ(notes.Recall(path)->checkListHash, 0x1234u);

    // Replaced by another file (a new inode) or rewritten in place: the note is void.
    test::WriteFile(dir / "other", "CONTENT");
    ASSERT_EQ(::rename((dir / "other").c_str(), path.c_str()), 0);
    EXPECT_FALSE(notes.Recall(path));

    notes.Remember(path, {0x5678});
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_FALSE(notes.Recall(path));

    ::unlink(path.c_str());
    EXPECT_FALSE(notes.Recall(path));
}

}  // namespace
}  // namespace enqx
