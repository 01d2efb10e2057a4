/*
 * Hashes a download's bytes as they arrive and keeps the result by path for later verification. A
 * factory from NoteContentDigests makes one DigestingSink per file. The sink feeds each chunk to a
 * CheckListHasher and, when asked, to a Sha256. On Complete it stores the digests in the shared
 * ContentNotes, but only if exactly the given length arrived. ContentNotes keys each note by path
 * and stamps it with the file's stat identity, taken outside the mutex; Recall returns a note only
 * while that identity still matches.
 */
#include "verify/content_hash.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "verify/file_hash.h"
#include "verify/super_fast_hash.h"

namespace enqx {

using namespace super_fast_hash;

// Seeded with the low 32 bits of the length, as HashOpenFile is, so that the two give the same
// value.
CheckListHasher::CheckListHasher(uint64_t length)
    : length_(length),
      h_(static_cast<uint32_t>(length)),
      pending_(std::make_unique<uint8_t[]>(kFileHashBlock)) {}

void CheckListHasher::Update(const uint8_t* data, size_t size) {
    // given_ keeps growing after the length is passed, so Result stays empty for good.
    given_ += size;
    if (given_ > length_)
        return;  // more than the file holds: Result() has nothing from now on
    // Example for length 150000: Update(100000) hashes one block and keeps 34464 bytes;
    // Update(50000) takes 31072 to finish the second block and keeps 18928 for HashRest.
    if (pendingSize_ > 0) {
        const size_t take = std::min(size, kFileHashBlock - pendingSize_);
        std::memcpy(pending_.get() + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        size -= take;
        if (pendingSize_ < kFileHashBlock)
            return;
        h_ = HashBlock(h_, pending_.get());
        pendingSize_ = 0;
    }
    // Whole blocks straight from the caller's bytes; only the start of the next one is copied.
    for (; size >= kFileHashBlock; data += kFileHashBlock, size -= kFileHashBlock)
        h_ = HashBlock(h_, data);
    std::memcpy(pending_.get(), data, size);
    pendingSize_ = size;
}

std::optional<uint32_t> CheckListHasher::Result() const {
    if (given_ != length_)
        return std::nullopt;
    // A zero length hashes nothing and yields the seed 0, the same value the whole-file reader
    // returns.
    return pendingSize_ == 0 ? h_ : HashRest(h_, pending_.get(), pendingSize_);
}

std::optional<ContentNotes::Identity> ContentNotes::IdentityOf(const std::string& path) {
    struct stat st {};
    // Anything but a regular file has no identity, so it is never noted and never recalled.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void ContentNotes::Remember(const std::string& path, const ContentDigests& digests) {
    // stat runs before the lock, so no file-system call is made while other threads wait on it.
    const std::optional<Identity> identity = IdentityOf(path);
    std::lock_guard guard(lock_);
    // A file that cannot be examined removes any older note, so that note cannot be recalled for a
    // different file.
    if (identity)
        notes_[path] = {*identity, digests};
    else
        notes_.erase(path);
}

std::optional<ContentDigests> ContentNotes::Recall(const std::string& path) const {
    const std::optional<Identity> identity = IdentityOf(path);
    std::lock_guard guard(lock_);
    const auto found = notes_.find(path);
    if (!identity || found == notes_.end() || !(found->second.first == *identity))
        return std::nullopt;
    return found->second.second;
}

namespace {

class DigestingSink : public ContentSink {
  public:
    DigestingSink(std::shared_ptr<ContentNotes> notes, uint64_t length, bool withSha256)
        : notes_(std::move(notes)), checkList_(length) {
        if (withSha256)
            sha256_ = std::make_unique<Sha256>();
    }

    void Update(const uint8_t* data, size_t size) override {
        checkList_.Update(data, size);
        if (sha256_)
            sha256_->Update(data, size);
    }

    void Complete(const std::string& path) override {
        const std::optional<uint32_t> hash = checkList_.Result();
        // A file cut short, or given too many bytes, leaves no note.
        if (!hash)
            return;
        ContentDigests digests{*hash, std::nullopt};
        if (sha256_)
            digests.signedDigest = FileDigest{checkList_.given(), sha256_->Finish()};
        notes_->Remember(path, digests);
    }

  private:
    std::shared_ptr<ContentNotes> notes_;
    CheckListHasher checkList_;
    std::unique_ptr<Sha256> sha256_;  // null unless signed releases are checked
};

}  // namespace

ContentSinkFactory NoteContentDigests(std::shared_ptr<ContentNotes> notes, bool withSha256) {
    // Each sink gets its own copy of the shared pointer, so the notes outlive the factory; the
    // first argument is not used.
    return [notes = std::move(notes), withSha256](const std::string&, uint64_t length) {
        return std::unique_ptr<ContentSink>(
            std::make_unique<DigestingSink>(notes, length, withSha256));
    };
}

}  // namespace enqx
