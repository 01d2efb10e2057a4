// Which byte ranges of one file are on disk, for a file written in any order (the segments of a
// segmented download). The writer claims the file by its identity before it writes anything and
// adds each range once its bytes are written; readers (the unpacking that decodes blocks as they
// complete) ask whether a range is there. A reader that looks at another file than the claimed one
// (a new file made in its place, or one never claimed) is told nothing, and judges that file by
// its size as a file that grows from the front.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace enqx {

class PresentRanges {
  public:
    // From now on the record describes the file (device, inode), with no byte present yet.
    void Claim(uint64_t device, uint64_t inode);
    // Forgets the file: the record describes none.
    void Release();
    // Bytes [first, end) of the claimed file are written.
    void Add(uint64_t first, uint64_t end);
    // Forgets every byte from `end` on (before the file is cut there).
    void Keep(uint64_t end);

    // Whether the record describes the file (device, inode).
    bool Describes(uint64_t device, uint64_t inode) const;
    // Whether every byte of [first, end) of the file (device, inode) is written; false for a file
    // the record does not describe.
    bool Holds(uint64_t device, uint64_t inode, uint64_t first, uint64_t end) const;
    // The bytes written from the first one on without a gap.
    uint64_t Prefix() const;
    // The bytes written in all.
    uint64_t Total() const;

  private:
    mutable std::mutex lock_;
    bool claimed_ = false;  // guarded by lock_
    uint64_t device_ = 0;   // guarded by lock_
    uint64_t inode_ = 0;    // guarded by lock_
    // Disjoint, separated ranges, first -> end; guarded by lock_.
    std::map<uint64_t, uint64_t> ranges_;
};

}  // namespace enqx
