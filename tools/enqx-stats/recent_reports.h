// The reports this receiver has taken lately, by identity (SHA-256 of time stamp and event), so
// that a replay is recognised before any limit counts it: a stored report seen again is answered
// "accepted" at once, and one still waiting for the store waits with its first copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace enqx {

class RecentReports {
  public:
    enum class Seen { kNew, kQueued, kStored };

    // Keeps at most `capacity` identities, each for `keepSeconds` after it was taken (a replay
    // older than the token window is refused by the token check anyway).
    RecentReports(size_t capacity, int64_t keepSeconds);

    Seen Find(std::string_view identity) const;
    // A report queued for the store at `now` (Unix seconds).
    void Queue(std::string_view identity, int64_t now);
    // Its transaction committed, or failed (it is then new again).
    void Stored(std::string_view identity);
    void Forget(std::string_view identity);

    size_t size() const { return seen_.size(); }

  private:
    using Key = std::array<uint64_t, 2>;  // the first 128 bits of the identity
    struct KeyHash {
        size_t operator()(const Key& key) const { return key[0] ^ (key[1] * 0x9E3779B97F4A7C15); }
    };
    static Key KeyOf(std::string_view identity);
    void Expire(int64_t now);

    size_t capacity_;
    int64_t keepSeconds_;
    std::unordered_map<Key, bool, KeyHash> seen_;  // identity -> stored
    std::deque<std::pair<int64_t, Key>> order_;    // when each was taken, oldest first
};

}  // namespace enqx
