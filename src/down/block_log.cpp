/*
 * Serializes a download's segment records into the little-endian image described in the header,
 * parses such an image back with bounds checks on every field, and keeps one open file of them up
 * to date. CreateBlockLog writes a fresh log and LoadBlockLog rebuilds segments from an existing
 * one. Both link each segment through recordIndex and logHandle, and UpdateBlockLog then routes
 * progress through BlockLog::Rewrite. records_ mirrors the file's present contents and is changed
 * only after a write succeeds, under the engine's shared block-log lock.
 */
#include "down/block_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "down/down_log.h"
#include "down/engine.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace enqx {
namespace {

constexpr size_t kHeaderSize = 8;
// Five 4-byte fields and three 8-byte ones come before the texts, then four terminators for empty
// texts and two 4-byte fields after them: 20 + 24 + 4 + 8 = 56.
constexpr size_t kMinRecordSize = 56;
constexpr size_t kMaxHostLength = kUrlCapacity - 1;
constexpr size_t kMaxUserLength = kPathCapacity - 1;
constexpr size_t kMaxRecordSize = kMinRecordSize + 2 * kMaxHostLength + 2 * kMaxUserLength;
// Upper bound on any file that DecodeBlockLog and LoadBlockLog accept, checked before a byte is
// parsed.
constexpr size_t kMaxLogSize = kHeaderSize + kMaxSegments * kMaxRecordSize;
constexpr uint64_t kSectorSize = 512;

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutText(std::string& out, const std::string& text) {
    out.append(text.c_str());  // up to the first zero byte, as a zero-terminated text is
    out.push_back('\0');
}

// Reads the image front to back; every read is checked against the end.
class Reader {
  public:
    Reader(std::string_view image, size_t pos) : image_(image), pos_(pos) {}
    size_t pos() const { return pos_; }
    bool U32(uint32_t& value) {
        // pos_ never exceeds the image size, so this subtraction cannot wrap.
        if (image_.size() - pos_ < 4)
            return false;
        value = 0;
        // Assembles little-endian: byte pos_ + 3 is shifted in first and ends up highest.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<uint8_t>(image_[pos_ + i]);
        pos_ += 4;
        return true;
    }
    bool I32(int32_t& value) {
        uint32_t raw;
        if (!U32(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    bool U64(uint64_t& value) {
        uint32_t low, high;
        if (!U32(low) || !U32(high))
            return false;
        value = (uint64_t{high} << 32) | low;
        return true;
    }
    // A zero-terminated text of at most `maxLength` characters.
    bool Text(std::string& text, size_t maxLength) {
        // Scans at most maxLength + 1 bytes, so the terminator may sit just past the longest
        // allowed text. Example: with maxLength 3, "abc\0" is accepted but "abcd" is rejected
        // without reading further.
        const size_t limit = std::min(image_.size() - pos_, maxLength + 1);
        const size_t end = image_.substr(pos_, limit).find('\0');
        if (end == std::string_view::npos)
            return false;
        text.assign(image_.substr(pos_, end));
        pos_ += end + 1;
        return true;
    }

  private:
    std::string_view image_;
    size_t pos_;
};

bool ReadRecord(Reader& in, BlockRecord& r) {
    const size_t offset = in.pos();
    if (!in.I32(r.state) || !in.I32(r.protocol) || !in.I32(r.itemId) || !in.I32(r.segmentId) ||
        !in.U32(r.recordOffset) || !in.U64(r.start) || !in.U64(r.length) || !in.U64(r.done) ||
        !in.Text(r.host, kMaxHostLength) || !in.Text(r.objectPath, kMaxHostLength) ||
        !in.Text(r.user, kMaxUserLength) || !in.Text(r.password, kMaxUserLength) ||
        !in.I32(r.port) || !in.I32(r.blockSize))
        return false;
    // A record is either unfinished (-1) or finished with every byte done; RecordOfSegment writes
    // state 0 only together with done == length, so its output passes this check.
    const bool stateFits = r.state == -1 || (r.state == 0 && r.done == r.length);
    // recordOffset must equal where the record was found, which ties each record to its position;
    // the start check keeps start + length within 64 bits.
    return r.recordOffset == offset && stateFits &&
           (r.protocol == kProtocolHttp || r.protocol == kProtocolFtp) && r.done <= r.length &&
           r.start <= ~uint64_t{0} - r.length && !r.host.empty() && !r.objectPath.empty() &&
           r.objectPath[0] == '/' && r.port > 0 && r.port <= 65535 && r.blockSize > 0 &&
           r.blockSize <= kMaxBlockSize;
}

// Keeps the trailing slash: "dl/a.bin.dat" gives "dl/", and a bare name gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Makes a rename inside the folder durable.
void SyncFolder(const std::string& path) {
    // Failure to open or sync the folder is ignored, since the rename itself has already
    // succeeded.
    const UniqueFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
}

}  // namespace

std::string EncodeBlockRecord(const BlockRecord& r) {
    std::string out;
    PutU32(out, static_cast<uint32_t>(r.state));
    PutU32(out, static_cast<uint32_t>(r.protocol));
    PutU32(out, static_cast<uint32_t>(r.itemId));
    PutU32(out, static_cast<uint32_t>(r.segmentId));
    PutU32(out, r.recordOffset);
    PutU64(out, r.start);
    PutU64(out, r.length);
    PutU64(out, r.done);
    PutText(out, r.host);
    PutText(out, r.objectPath);
    PutText(out, r.user);
    PutText(out, r.password);
    PutU32(out, static_cast<uint32_t>(r.port));
    PutU32(out, static_cast<uint32_t>(r.blockSize));
    return out;
}

std::string EncodeBlockLog(std::vector<BlockRecord>& records) {
    std::string body;
    PutU32(body, static_cast<uint32_t>(records.size()));
    for (BlockRecord& record : records) {
        // Offsets count from the file's start: 4 for the payload size prefixed below, plus the
        // body so far. The first record therefore sits at 8, right after the count.
        record.recordOffset = static_cast<uint32_t>(4 + body.size());
        body += EncodeBlockRecord(record);
    }
    std::string image;
    // The payload size excludes its own four bytes, matching DecodeBlockLog's check against
    // image.size() - 4.
    PutU32(image, static_cast<uint32_t>(body.size()));
    return image + body;
}

std::optional<std::vector<BlockRecord>> DecodeBlockLog(std::string_view image) {
    // Rejects a file too small to hold even one record with empty texts, or larger than
    // kMaxSegments maximal records.
    if (image.size() < kHeaderSize + kMinRecordSize || image.size() > kMaxLogSize)
        return std::nullopt;
    Reader in(image, 0);
    uint32_t payload = 0, count = 0;
    if (!in.U32(payload) || payload != image.size() - 4 || !in.U32(count) || count == 0 ||
        count > kMaxSegments)
        return std::nullopt;
    std::vector<BlockRecord> records(count);
    for (BlockRecord& record : records) {
        if (!ReadRecord(in, record))
            return std::nullopt;
    }
    // Trailing bytes after the last record make the whole image invalid.
    if (in.pos() != image.size())
        return std::nullopt;
    return records;
}

BlockRecord RecordOfSegment(const DownSegment& s) {
    BlockRecord r;
    // Only syncedDone counts, clamped to length, so the record claims neither bytes beyond the
    // segment nor unsynced ones.
    r.state = s.syncedDone >= s.length ? 0 : -1;
    r.protocol = s.protocol;
    r.itemId = s.itemId;
    r.segmentId = s.segmentId;
    r.start = s.start;
    r.length = s.length;
    r.done = std::min(s.syncedDone, s.length);
    r.host = s.host;
    r.objectPath = s.objectPath;
    r.user = s.user;
    r.password = s.password;
    r.port = s.port;
    r.blockSize = s.blockSize;
    return r;
}

bool SegmentsFitFile(const SegmentList& segments, uint64_t fileSize, uint64_t bytesOnDisk) {
    uint64_t next = 0;
    for (const auto& segment : segments) {
        const uint64_t done = segment->done.load();
        // Comparing length with fileSize - next avoids overflow, since next never passes fileSize
        // here. Example: fileSize 100 with segments of 60 at 0 and 40 at 60 ends with next 100 and
        // fits; a gap or an overlap fails on start.
        if (segment->start != next || segment->length > fileSize - next || done > segment->length ||
            (done > 0 && segment->start + done > bytesOnDisk))
            return false;
        next += segment->length;
    }
    return next == fileSize;
}

std::string BlockLogPath(const std::string& targetPath) {
    return targetPath + ".dat";
}

BlockLog::~BlockLog() {
    Close();
}

void BlockLog::Close() {
    std::lock_guard guard(lock_);
    CloseLocked();
}

void BlockLog::CloseLocked() {
    fd_.Reset();
}

bool BlockLog::Remove() {
    std::lock_guard guard(lock_);
    CloseLocked();
    // A file that is already missing counts as removed.
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

bool BlockLog::ReplaceFile(const std::string& image) {
    const std::string temporary = path_ + ".tmp";
    // O_TRUNC drops any temporary left by an earlier failed attempt.
    UniqueFd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid())
        return false;
    // The data is synced before the rename, so the log's name never refers to a file whose bytes
    // are not yet on disk.
    if (!WriteFullyAt(fd.get(), image.data(), image.size(), 0) || ::fsync(fd.get()) != 0 ||
        ::rename(temporary.c_str(), path_.c_str()) != 0) {
        // On any failure, fd_ and records_ still describe the old file.
        fd.Reset();
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(path_);
    fd_ = std::move(fd);  // the descriptor now names the renamed file
    return true;
}

bool BlockLog::Rewrite(uint32_t index, const BlockRecord& record) {
    std::lock_guard guard(lock_);
    if (!fd_.valid() || index >= records_.size())
        return false;
    BlockRecord updated = record;
    // The record keeps the offset it has in the file, whatever the caller's copy says.
    updated.recordOffset = records_[index].recordOffset;
    const std::string bytes = EncodeBlockRecord(updated);
    const uint64_t offset = updated.recordOffset;
    const bool sameSize = bytes.size() == EncodeBlockRecord(records_[index]).size();
    // Example: a 60-byte record at offset 500 spans bytes 500 to 559, which fall in sectors 0 and
    // 1, so the whole file is replaced instead.
    const bool oneSector = offset / kSectorSize == (offset + bytes.size() - 1) / kSectorSize;
    if (sameSize && oneSector) {
        // A failed write leaves records_ unchanged.
        if (!WriteFullyAt(fd_.get(), bytes.data(), bytes.size(), offset))
            return false;
        records_[index] = std::move(updated);
        return true;
    }
    // Works on a copy that is committed only after ReplaceFile succeeds; EncodeBlockLog recomputes
    // every offset in it.
    std::vector<BlockRecord> records = records_;
    records[index] = std::move(updated);
    if (!ReplaceFile(EncodeBlockLog(records)))
        return false;
    records_ = std::move(records);
    return true;
}

bool CreateBlockLog(Engine& engine, const std::string& targetPath, SegmentList& segments,
                    std::unique_ptr<BlockLog>& log) {
    engine.Log("createlog");
    // The new log uses engine.blockLogLock, so all logs of one engine are serialized by the same
    // mutex.
    std::unique_ptr<BlockLog> created(new BlockLog(BlockLogPath(targetPath), engine.blockLogLock));
    {
        // The guard lives in an inner block, so on an early return it is released before created's
        // destructor calls Close, which takes the same lock.
        std::lock_guard guard(created->lock_);
        for (const auto& segment : segments)
            created->records_.push_back(RecordOfSegment(*segment));
        // An empty list is refused because DecodeBlockLog rejects a count of zero.
        if (segments.empty() || !created->ReplaceFile(EncodeBlockLog(created->records_)))
            return false;
        // Segments are linked only after the file exists, so a failed write leaves them without a
        // handle; UpdateBlockLog then treats them as having no record.
        for (uint32_t i = 0; i < segments.size(); ++i) {
            segments[i]->recordIndex = i;
            segments[i]->recordOffset = created->records_[i].recordOffset;
            segments[i]->logHandle = created.get();
        }
    }
    log = std::move(created);
    return true;
}

bool LoadBlockLog(Engine& engine, const std::string& targetPath, SegmentList& segments,
                  std::unique_ptr<BlockLog>& log) {
    engine.Log("loadlog");
    std::unique_ptr<BlockLog> loaded(new BlockLog(BlockLogPath(targetPath), engine.blockLogLock));
    // guard is declared after loaded, so on every early return it unlocks before loaded's
    // destructor calls Close on the same lock.
    std::lock_guard guard(loaded->lock_);
    const int fd = ::open(loaded->path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    loaded->fd_ = UniqueFd(fd);
    struct stat info {};
    // The size is checked before reading, so a non-regular or oversized file is never read into
    // memory.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > kMaxLogSize)
        return false;  // loaded closes the file
    std::string image(static_cast<size_t>(info.st_size), '\0');
    // A short read counts as damage.
    if (::pread(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size()))
        return false;
    auto records = DecodeBlockLog(image);
    if (!records)
        return false;
    SegmentList read;
    for (uint32_t i = 0; i < records->size(); ++i) {
        const BlockRecord& r = (*records)[i];
        auto segment = std::make_unique<DownSegment>();
        segment->state = r.state;
        segment->protocol = r.protocol;
        segment->itemId = r.itemId;
        segment->segmentId = r.segmentId;
        segment->recordOffset = r.recordOffset;
        segment->start = r.start;
        segment->length = r.length;
        segment->done = r.done;
        // What was recorded had been synced, so syncedDone starts equal to done.
        segment->syncedDone = r.done;
        segment->host = r.host;
        segment->objectPath = r.objectPath;
        segment->user = r.user;
        segment->password = r.password;
        segment->port = r.port;
        segment->blockSize = r.blockSize;
        segment->recordIndex = i;
        segment->logHandle = loaded.get();
        read.push_back(std::move(segment));
    }
    // Segments and the log are handed out only once every record has become a segment.
    loaded->records_ = std::move(*records);
    segments = std::move(read);
    log = std::move(loaded);
    return true;
}

bool UpdateBlockLog(DownSegment& segment) {
    if (!segment.logHandle)
        return true;
    return segment.logHandle->Rewrite(segment.recordIndex, RecordOfSegment(segment));
}

}  // namespace enqx
