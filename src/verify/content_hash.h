// The check-list hash computed while a file is written, and the notes that keep it for the
// verification after the download, which then need not read the file again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/content_sink.h"
#include "verify/sha256.h"

namespace enqx {

// The check-list hash of a file of known length from its bytes given in order: the same value as
// ComputeFileHash of the finished file. The length must be known first because the hash starts
// from it. Holds at most one 64 KiB block that has not been hashed yet.
class CheckListHasher {
  public:
    explicit CheckListHasher(uint64_t length);
    CheckListHasher(const CheckListHasher&) = delete;
    CheckListHasher& operator=(const CheckListHasher&) = delete;

    void Update(const uint8_t* data, size_t size);
    uint64_t given() const { return given_; }
    // The hash once exactly `length` bytes have been given; nothing before that or after more.
    std::optional<uint32_t> Result() const;

  private:
    uint64_t length_;
    uint64_t given_ = 0;
    uint32_t h_;
    std::unique_ptr<uint8_t[]> pending_;  // the start of a block not yet whole
    size_t pendingSize_ = 0;
};

// What the bytes of a downloaded file showed while they were written: the check-list hash and,
// when the release is signed, the size and SHA-256 its manifest is checked with.
struct ContentDigests {
    uint32_t checkListHash = 0;
    std::optional<FileDigest> signedDigest = std::nullopt;
};

// The digests of downloaded files by path. A note holds only while the file at that path is the
// one that was written: same device, inode, size and modification time; any other file there
// makes it void.
class ContentNotes {
  public:
    // Notes the digests for the file now at `path` (nothing when it cannot be examined).
    void Remember(const std::string& path, const ContentDigests& digests);
    // The digests noted for the file at `path`, when it is still the file that was written.
    std::optional<ContentDigests> Recall(const std::string& path) const;

  private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> IdentityOf(const std::string& path);

    mutable std::mutex lock_;
    std::map<std::string, std::pair<Identity, ContentDigests>> notes_;  // guarded by lock_
};

// Followers for a download engine: every file followed to its last byte leaves its digests in
// `notes`; its SHA-256 too when `withSha256` (a build that checks signed releases).
ContentSinkFactory NoteContentDigests(std::shared_ptr<ContentNotes> notes, bool withSha256 = false);

}  // namespace enqx
