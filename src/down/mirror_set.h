// The mirrors one file is fetched from over several connections: which of them may still be
// asked, how many connections each has, how many bytes each has served, and which of them failed.
// A mirror that fails twice in a row without serving a byte in between is left for the rest of
// the transfer; one that serves a byte is trusted again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace enqx {

class MirrorSet {
  public:
    explicit MirrorSet(std::vector<std::string> urls);

    size_t size() const { return urls_.size(); }
    const std::string& url(size_t mirror) const { return urls_[mirror]; }

    // The mirror a new connection goes to: of those still asked, the one with the fewest
    // connections (the first of them on a tie), its connection counted. Nothing when none is left.
    std::optional<size_t> Join();
    // A connection of the mirror ended.
    void Leave(size_t mirror);
    // `bytes` of the file came from the mirror.
    void Served(size_t mirror, uint64_t bytes);
    // A request to the mirror failed; false when the mirror is left now.
    bool Failed(size_t mirror);
    // The mirror is left at once (it served what it must not).
    void Exclude(size_t mirror);

    size_t usable() const;
    // The mirror that served the most bytes so far (the first one before any byte came).
    size_t leading() const;
    uint64_t served(size_t mirror) const;

  private:
    struct Mirror {
        int connections = 0;
        int failuresInRow = 0;
        bool left = false;
        uint64_t served = 0;
    };

    const std::vector<std::string> urls_;
    mutable std::mutex lock_;
    std::vector<Mirror> mirrors_;  // guarded by lock_
};

}  // namespace enqx
