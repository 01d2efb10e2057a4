// The block log of a segmented download: a small file beside the target (its name + ".dat") that
// records every segment's range and progress, so that a later run resumes where this one stopped.
//
// Layout (little-endian, no padding): a 4-byte payload size (file size - 4) and a 4-byte record
// count, then the records back to back: state, protocol, itemId, segmentId, recordOffset (4 bytes
// each), start, length, done (8 bytes each), host, objectPath, user, password (zero-terminated),
// port, blockSize (4 bytes each).
//
// Records are variable-length, so a record whose texts change length (a segment moved to another
// server) cannot be rewritten in place: then the whole log is written to a temporary file, synced
// and renamed over the old one. A record of unchanged length is rewritten in place when it lies
// within one 512-byte sector (so that a power cut cannot tear it), otherwise the same way.
//
// A record claims only bytes that were synced to disk before it was written (the segment's
// syncedDone), so the log never claims bytes that a killed process or a power cut lost.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "down/down_segment.h"
#include "platform/unique_fd.h"

namespace enqx {

class Engine;

// Most records a block log may hold. Every record becomes a segment with a thread and a
// connection of its own, so a larger count read from a file is treated as damage.
constexpr uint32_t kMaxSegments = 64;
// Largest chunk size a record may name (the engine uses 204800).
constexpr int32_t kMaxBlockSize = 4 << 20;

// One record as stored.
struct BlockRecord {
    int32_t state = -1;
    int32_t protocol = 0;
    int32_t itemId = 0;
    int32_t segmentId = 0;
    uint32_t recordOffset = 0;
    uint64_t start = ~uint64_t{0};
    uint64_t length = ~uint64_t{0};
    uint64_t done = ~uint64_t{0};
    std::string host;
    std::string objectPath;
    std::string user;
    std::string password;
    int32_t port = 0;
    int32_t blockSize = 0;
};

// The bytes of one record, with its recordOffset field as given.
std::string EncodeBlockRecord(const BlockRecord& record);
// The whole file: header and records; sets every record's recordOffset to its place.
std::string EncodeBlockLog(std::vector<BlockRecord>& records);
// The records of a whole file, or nothing when any size, count, offset, value or text is out of
// bounds or the bytes do not add up exactly.
std::optional<std::vector<BlockRecord>> DecodeBlockLog(std::string_view image);

// The record describing a segment; it claims syncedDone, never more.
BlockRecord RecordOfSegment(const DownSegment& segment);

// True when the loaded segments divide a file of `fileSize` bytes exactly (in order, contiguous,
// from byte 0 to the end) and claim no byte beyond `bytesOnDisk`, the target's present size.
bool SegmentsFitFile(const SegmentList& segments, uint64_t fileSize, uint64_t bytesOnDisk);

// An open block log. Every access holds its engine's block-log lock.
class BlockLog {
  public:
    ~BlockLog();
    BlockLog(const BlockLog&) = delete;
    BlockLog& operator=(const BlockLog&) = delete;

    const std::string& path() const { return path_; }
    // Writes record `index` anew (see the file comment for how).
    bool Rewrite(uint32_t index, const BlockRecord& record);
    void Close();
    // Closes and deletes the file; true when it is gone.
    bool Remove();

  private:
    BlockLog(std::string path, std::mutex& lock) : path_(std::move(path)), lock_(lock) {}
    bool ReplaceFile(const std::string& image);  // lock held
    void CloseLocked();

    std::string path_;
    std::mutex& lock_;
    UniqueFd fd_;
    std::vector<BlockRecord> records_;  // as last written

    friend bool CreateBlockLog(Engine&, const std::string&, SegmentList&,
                               std::unique_ptr<BlockLog>&);
    friend bool LoadBlockLog(Engine&, const std::string&, SegmentList&, std::unique_ptr<BlockLog>&);
};

// The block log's name for a target file.
std::string BlockLogPath(const std::string& targetPath);

// Writes a new block log for the segments of `targetPath`, replacing any old one, and links every
// segment to it. False when it cannot be written (the segments then have no record).
bool CreateBlockLog(Engine& engine, const std::string& targetPath, SegmentList& segments,
                    std::unique_ptr<BlockLog>& log);
// Reads the block log of `targetPath` into new segments, one per record read. False when there is
// none or it is damaged (the file is then left for CreateBlockLog to replace).
bool LoadBlockLog(Engine& engine, const std::string& targetPath, SegmentList& segments,
                  std::unique_ptr<BlockLog>& log);
// Rewrites the segment's record; true on success or when the segment has no record.
bool UpdateBlockLog(DownSegment& segment);

}  // namespace enqx
